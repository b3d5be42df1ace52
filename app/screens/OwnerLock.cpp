#include "OwnerLock.h"

#include <QWidget>

namespace kvc {

namespace {

void CentreOver(QWidget* window, const QWidget* owner) {
    const QRect area = owner->window()->frameGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace

void ShowOverLockedOwner(QWidget* window) {
    QWidget* owner = window->parentWidget();
    if (owner)
        owner->setEnabled(false);
    // Disabling the owner disables its child windows too; this one must stay usable.
    window->setEnabled(true);
    window->adjustSize();
    if (owner)
        CentreOver(window, owner);
    window->show();
    // The window frame is known only once shown: centre again with it.
    if (owner)
        CentreOver(window, owner);
}

void CloseAndUnlockOwner(QWidget* window) {
    if (QWidget* owner = window->parentWidget())
        owner->setEnabled(true);
    window->hide();
    // Later: the window may be closed from within one of its own handlers.
    window->deleteLater();
}

} // namespace kvc
