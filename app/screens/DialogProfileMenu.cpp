/*
 * Shows a pop-up profile picker made of a search field and two list controls, fed by a
 * ProfileMenuModel that the caller keeps alive. m_position and m_row track the selected category
 * and profile row; Open resets them from the model's current profile. m_shown mirrors the profile
 * list's rows, whether they come from a category or from a search, so a clicked row maps to a
 * globalProfileId. Keys reach an event filter on the field and both lists, and Escape also reaches
 * keyPressEvent. QApplication::focusChanged drives the close request sent to the owner.
 */
#include "DialogProfileMenu.h"

#include "AppLook.h"
#include "LogChannel.h"
#include "ProfileMenuListCtrl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The pop-up's gap to its owner field.
constexpr int kGap = 2;

unsigned PointerBits(const void* pointer) {
    // The pointer is cut to unsigned so it fits the log's %x fields.
    return static_cast<unsigned>(reinterpret_cast<quintptr>(pointer));
}

} // namespace

CDialogProfileMenu::CDialogProfileMenu(QWidget* ownerField, kvc::ProfileMenuModel& model)
    : QDialog(ownerField, Qt::Popup | Qt::FramelessWindowHint), m_owner(ownerField), m_model(model) {
    setObjectName(QStringLiteral("profileMenu"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    // A click on the owner field closes the pop-up and must not open it again at once.
    setAttribute(Qt::WA_NoMouseReplay);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("profileSearch"));
    m_search->setPlaceholderText(tr("Type to find a profile"));
    m_search->setToolTip(tr("Shows the profiles of every category whose name holds what you type"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    // textEdited fires only for the user's own edits, not for setText, which is why the list
    // handler below calls ShowSearch itself.
    connect(m_search, &QLineEdit::textEdited, this, &CDialogProfileMenu::ShowSearch);

    m_categories = new CProfileMenuListCtrl;
    m_categories->setObjectName(QStringLiteral("categoryList"));
    m_categories->setToolTip(tr("Device groups: rest the pointer on one or click it to see its profiles"));
    m_categories->setFixedWidth(kCategoryWidth);
    m_profiles = new CProfileMenuListCtrl;
    m_profiles->setObjectName(QStringLiteral("profileList"));
    m_profiles->setToolTip(tr("Click a profile (or press Return) to convert with it"));
    m_profiles->setFixedWidth(kProfileWidth);
    for (CProfileMenuListCtrl* list : {m_categories, m_profiles}) {
        list->setFixedHeight(kListHeight);
        list->installEventFilter(this);
        // Letters typed into either list move the focus to the search field and are appended to
        // its text.
        connect(list, &CProfileMenuListCtrl::textTyped, this, [this](const QString& text) {
            m_search->setFocus();
            m_search->setText(m_search->text() + text);
            ShowSearch(m_search->text());
        });
    }
    connect(m_categories, &CProfileMenuListCtrl::rowPicked, this, &CDialogProfileMenu::CategoryPicked);
    connect(m_profiles, &CProfileMenuListCtrl::rowClicked, this, &CDialogProfileMenu::ProfileClicked);

    auto* lists = new QHBoxLayout;
    lists->setSpacing(1);
    lists->addWidget(m_categories);
    lists->addWidget(m_profiles);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    layout->addWidget(m_search);
    layout->addLayout(lists);
    setStyleSheet(QStringLiteral("CDialogProfileMenu { border: 1px solid palette(mid); }"));

    FillCategories();
    connect(qApp, &QApplication::focusChanged, this, &CDialogProfileMenu::FocusChanged);
}

void CDialogProfileMenu::FillCategories() {
    m_categories->Clear();
    for (const kvc::ProfileMenuCategory& category : m_model.VisibleCategories())
        m_categories->AddRow(
            {CProfileMenuListCtrl::RowKind::Category, category.name, {}, category.iconIndex});
}

void CDialogProfileMenu::FillProfiles() {
    m_shown = m_model.ProfilesAt(m_position);
    m_profiles->Clear();
    for (const kvc::ProfileMenuEntry& entry : m_shown)
        m_profiles->AddRow(
            {CProfileMenuListCtrl::RowKind::Profile, entry.title, entry.description, entry.iconIndex});
    // An index past the list selects nothing. For example, m_row 5 with three profiles shown
    // selects no row.
    m_categories->Select(m_position < m_categories->RowCount() ? m_position : -1);
    m_profiles->Select(m_row < m_profiles->RowCount() ? m_row : -1);
}

void CDialogProfileMenu::ShowSearch(const QString& text) {
    // Text made only of spaces counts as empty and brings back the selected category's profiles.
    if (text.trimmed().isEmpty()) {
        FillProfiles();
        return;
    }
    m_shown = m_model.Search(text);
    m_profiles->Clear();
    for (const kvc::ProfileMenuEntry& entry : m_shown)
        m_profiles->AddRow(
            {CProfileMenuListCtrl::RowKind::Profile, entry.title, entry.description, entry.iconIndex});
    m_categories->Select(-1);
    // The first match is selected so that Return in the search field picks it.
    m_profiles->Select(m_shown.empty() ? -1 : 0);
}

void CDialogProfileMenu::Open() {
    m_search->clear();
    std::tie(m_position, m_row) = m_model.LocateCurrent();
    // Sizes the pop-up before width() and height() are used for placing it.
    adjustSize();
    FillProfiles();
    const QRect field(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size());
    // The pop-up's right edge sits kGap pixels left of the field's right edge, and its bottom sits
    // kGap pixels above the field's top.
    QPoint place(field.right() - kGap - width() + 1, field.top() - kGap - height());
    if (const QScreen* screen = m_owner->screen()) {
        const QRect room = screen->availableGeometry();
        if (place.y() < room.top())
            place.setY(field.bottom() + kGap + 1); // no room above: open below the field
        // max keeps the clamp's upper bound at least the lower one when the pop-up is wider than
        // the screen; the pop-up then starts at the screen's left edge.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width() + 1)));
    }
    move(place);
    show();
    activateWindow();
    m_profiles->setFocus(Qt::PopupFocusReason);
}

void CDialogProfileMenu::CategoryPicked(int row) {
    if (row < 0 || row >= m_categories->RowCount())
        return;
    if (!m_search->text().isEmpty())
        m_search->clear();
    m_position = row;
    // A newly picked category always starts with its first profile selected.
    m_row = 0;
    FillProfiles();
}

void CDialogProfileMenu::ProfileClicked(int row) {
    // The row is checked against m_shown because it holds either the category's rows or the search
    // matches.
    if (row < 0 || row >= static_cast<int>(m_shown.size()))
        return;
    m_row = row;
    emit profileChosen(m_shown[row].globalProfileId);
}

bool CDialogProfileMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Left and Right walk between the lists; from the search field Down and Return go to the
    // matches.
    if (watched == m_categories && key->key() == Qt::Key_Right) {
        // Selection may be -1. CategoryPicked then ignores it, but the focus still moves to the
        // profile list.
        CategoryPicked(m_categories->Selection());
        m_profiles->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == m_categories && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        CategoryPicked(m_categories->Selection());
        m_profiles->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == m_profiles && key->key() == Qt::Key_Left) {
        m_categories->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    if (watched == m_search && key->key() == Qt::Key_Down) {
        m_profiles->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == m_search && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // With nothing selected the row is -1 and ProfileClicked ignores it.
        ProfileClicked(m_profiles->Selection());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDialogProfileMenu::keyPressEvent(QKeyEvent* event) {
    // While a search text is present, Escape clears it and returns to the category's profiles
    // instead of hiding the pop-up.
    if (event->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        m_search->clear();
        FillProfiles();
        m_profiles->setFocus();
        return;
    }
    QDialog::keyPressEvent(event); // Escape hides the pop-up
}

void CDialogProfileMenu::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Sent after the base class has hidden the pop-up, whatever the reason for hiding it.
    emit hidden();
}

void CDialogProfileMenu::FocusChanged(QWidget* old, QWidget* now) {
    // The pop-up loses the focus also when something else hid it first (a desktop closes pop-ups
    // when another window becomes active). No widget of this application taking the focus (now is
    // null) means another program's window.
    if (old == nullptr || !isAncestorOf(old) || (now != nullptr && isAncestorOf(now)))
        return;
    // A move to the owner field is logged but sends no close request.
    const bool closing = now != m_owner;
    WriteLog(0,
             "CDialogProfileMenu::OnKillFocus, pNewWnd:%x, m_pofileGroupList:%x, m_profileList:%x, "
             "m_pRealParentWnd:%x, this:%x, %d.\n",
             PointerBits(now), PointerBits(m_categories), PointerBits(m_profiles), PointerBits(m_owner),
             PointerBits(this), closing ? 1 : 0);
    if (closing)
        emit closeRequested();
}
