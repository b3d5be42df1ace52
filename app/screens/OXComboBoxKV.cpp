/*
 * Shows the current output profile of a profile catalogue as a push button with a category icon,
 * the name and a chevron, and opens a CDialogProfileMenu over the same model to change it. The
 * menu is created on first use and after that only shown and hidden. m_menuOpen follows the menu,
 * even when it hides on its own, and drives the highlighted look. A choice goes to the model by
 * id, the field reads the catalogue's current profile again, and the choice is announced as
 * profileSelected and as an application message to the window.
 */
#include "OXComboBoxKV.h"

#include "AppMessages.h"
#include "DialogProfileMenu.h"
#include "MessageBus.h"
#include "ProfileMenuListCtrl.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

constexpr int kIconLeft = 6;
constexpr int kIconSize = 16;

} // namespace

COXComboBoxKV::COXComboBoxKV(QWidget* parent, kvc::ProfileCatalogue* catalogue)
    : QPushButton(parent), m_catalogue(catalogue != nullptr ? *catalogue : kvc::g_profileCatalogue),
      m_model(m_catalogue) {
    setObjectName(QStringLiteral("profileField"));
    setToolTip(tr("The output profile: click (or press Space) to choose another"));
    setFocusPolicy(Qt::StrongFocus);
    // Return on the field opens the pop-up; it never stands in for the dialog's own default button.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &COXComboBoxKV::ToggleMenu);
    ShowCurrentProfile();
}

void COXComboBoxKV::ShowCurrentProfile() {
    const auto profile = m_catalogue.CurrentProfileCopy();
    setText(profile ? profile->desc_s : QString());
    // Without a current profile the text is empty and the icon is that of category 0.
    m_iconIndex = kvc::FieldIconIndex(profile ? profile->categoryId : 0);
    update();
}

QSize COXComboBoxKV::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The width is 6 + 16 for the icon + 8 gap + at least 320 for the text + 28 for the chevron,
    // so a 200-pixel name still asks for 378. The height is at least 28.
    return {kIconLeft + kIconSize + 8 + std::max(320, metrics.horizontalAdvance(text())) + 28,
            std::max(28, metrics.height() + 12)};
}

void COXComboBoxKV::ToggleMenu() {
    if (!isEnabled())
        return;
    setFocus(Qt::MouseFocusReason);
    // The menu's hidden signal clears m_menuOpen however the menu closed, so the next click opens
    // it instead of closing it.
    if (m_menu == nullptr) {
        m_menu = new CDialogProfileMenu(this, m_model);
        connect(m_menu, &CDialogProfileMenu::profileChosen, this, &COXComboBoxKV::Choose);
        connect(m_menu, &CDialogProfileMenu::closeRequested, this, &COXComboBoxKV::CloseMenu);
        connect(m_menu, &CDialogProfileMenu::hidden, this, [this] {
            m_menuOpen = false;
            update();
        });
    }
    if (m_menuOpen) {
        CloseMenu();
        return;
    }
    m_menuOpen = true;
    m_menu->Open();
    update();
}

void COXComboBoxKV::CloseMenu() {
    m_menuOpen = false;
    if (m_menu != nullptr)
        m_menu->hide();
    update();
}

void COXComboBoxKV::Choose(int globalProfileId) {
    // The menu closes before the model changes, and the field repaints from the catalogue
    // afterwards.
    CloseMenu();
    m_model.ChooseById(globalProfileId);
    ShowCurrentProfile();
    setFocus(Qt::PopupFocusReason);
    emit profileSelected();
    // The message is posted only for a field placed inside another widget, since a parentless
    // field's window() is the field itself.
    if (parentWidget() != nullptr)
        kvc::PostAppMessage(window(), kvc::msg::ProfileSelected);
}

void COXComboBoxKV::keyPressEvent(QKeyEvent* event) {
    // Space is left to QPushButton, whose click reaches ToggleMenu through clicked.
    const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if (altDown || event->key() == Qt::Key_F4 || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        ToggleMenu();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void COXComboBoxKV::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    QColor face = colours.color(QPalette::Base);
    if (m_menuOpen) {
        QColor tint = colours.color(QPalette::Highlight);
        tint.setAlpha(70);
        // The highlight is blended over the face at alpha 70 of 255, about 27%: each channel is
        // 73% face and 27% highlight.
        face = QColor::fromRgbF(face.redF() * (1 - tint.alphaF()) + tint.redF() * tint.alphaF(),
                                face.greenF() * (1 - tint.alphaF()) + tint.greenF() * tint.alphaF(),
                                face.blueF() * (1 - tint.alphaF()) + tint.blueF() * tint.alphaF());
    }
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is drawn sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(isEnabled() ? face : colours.color(QPalette::Disabled, QPalette::Button));
    painter.setPen(QPen(colours.color(hasFocus() || m_menuOpen ? QPalette::Highlight : QPalette::Mid), 1));
    painter.drawRoundedRect(frame, 6, 6);

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    kvc::CategoryIcon(m_iconIndex)
        .paint(&painter, QRect(kIconLeft, (height() - kIconSize) / 2, kIconSize, kIconSize), Qt::AlignCenter,
               mode);
    const int textLeft = kIconLeft + kIconSize + 8;
    // The text stops 24 pixels short of the right edge, leaving room for the chevron, and is
    // elided to fit.
    const QRect textRect(textLeft, 0, width() - textLeft - 24, height());
    painter.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    // The chevron tells where the pop-up opens: above the field.
    const qreal x = width() - 14.0;
    const qreal y = height() / 2.0;
    QPen chevron(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text), 1.6);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    painter.setPen(chevron);
    painter.setBrush(Qt::NoBrush);
    const QPointF points[] = {{x - 4, y + 2}, {x, y - 2}, {x + 4, y + 2}};
    painter.drawPolyline(points, 3);
}
