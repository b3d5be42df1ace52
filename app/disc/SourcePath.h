#pragma once
// A disc source as the title list and the player keep it.
#include <QString>

namespace kvc::disc {

// The source absolute, a folder with a trailing "/". Empty with an error text when nothing
// exists at the path.
QString NormaliseSource(const QString& source, QString& error);

} // namespace kvc::disc
