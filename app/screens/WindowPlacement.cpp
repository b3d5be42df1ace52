/*
 * Centres a top-level window's frame on its owner's top-level frame; a null window or owner is
 * ignored.
 */
#include "WindowPlacement.h"

#include <QWidget>

namespace kvc {

void CentreOver(QWidget* window, const QWidget* owner) {
    if (!window || !owner)
        return;
    const QRect area = owner->window()->frameGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace kvc
