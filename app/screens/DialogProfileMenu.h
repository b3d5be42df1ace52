#pragma once
// The profile picker's pop-up: a search field over two lists, the visible categories on the left
// and the profiles of the selected category on the right (or, while a text is typed, the profiles
// of every category whose name holds it). It opens above its owner field and reports a chosen
// profile to it; it closes when the focus goes anywhere but its own lists and the owner field, on
// Escape, and on a click outside it.
#include "ProfileMenuModel.h"

#include <QDialog>

#include <vector>

class CProfileMenuListCtrl;
class QLineEdit;

class CDialogProfileMenu : public QDialog {
    Q_OBJECT
public:
    // The owner field is the widget the pop-up opens above; `model` outlives the pop-up.
    CDialogProfileMenu(QWidget* ownerField, kvc::ProfileMenuModel& model);

    // Places the pop-up above the owner field (below it when the screen has no room above), fills
    // the profile list for the current profile and shows it with the focus in the profile list.
    void Open();

    CProfileMenuListCtrl* CategoryList() const { return m_categories; }
    CProfileMenuListCtrl* ProfileList() const { return m_profiles; }
    QLineEdit* SearchField() const { return m_search; }
    int Position() const { return m_position; }
    int Row() const { return m_row; }

    static constexpr int kCategoryListId = 1315;
    static constexpr int kProfileListId = 1316;
    static constexpr int kCategoryWidth = 170;
    static constexpr int kProfileWidth = 360;
    static constexpr int kListHeight = 240;

signals:
    // A profile was chosen (by a click, Return, or from the search).
    void profileChosen(int globalProfileId);
    // The focus went elsewhere: the owner field closes the pop-up.
    void closeRequested();
    // The pop-up was hidden, however that happened.
    void hidden();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillCategories();
    void FillProfiles();
    void ShowSearch(const QString& text);
    void CategoryPicked(int row);
    void ProfileClicked(int row);
    void FocusChanged(QWidget* old, QWidget* now);

    QWidget* m_owner;
    kvc::ProfileMenuModel& m_model;
    QLineEdit* m_search;
    CProfileMenuListCtrl* m_categories;
    CProfileMenuListCtrl* m_profiles;
    int m_position = 0;
    int m_row = 0;
    std::vector<kvc::ProfileMenuEntry> m_shown; // the profile list's rows
};
