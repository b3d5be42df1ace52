#pragma once
// The application's own icons, drawn as SVG on a 24 px grid with 2 px strokes in "currentColor".
#include <QIcon>
#include <QString>

namespace kvc {

// The icon ":/icons/<name>.svg", drawn at whatever size and pixel ratio it is asked for, its
// "currentColor" strokes in the palette's text colour (the highlighted text colour when selected)
// and all of it in the disabled text colour when disabled, so it follows the light or dark look.
// A null icon (and a warning) when no such icon exists.
QIcon AppIcon(const QString& name);

} // namespace kvc
