#pragma once
// The profile picker's field: a button that shows the current profile's category icon and name and
// opens the picker's pop-up above itself (click, Space, Return, Alt+Down or F4). A chosen profile
// becomes current in the catalogue and goes on its recent list; the field then shows it, emits
// profileSelected and posts msg::ProfileSelected (WM_APP+148) to its parent window.
#include "ProfileMenuModel.h"

#include <QPushButton>

class CDialogProfileMenu;

class COXComboBoxKV : public QPushButton {
    Q_OBJECT
public:
    // The field works on g_profileCatalogue unless given another catalogue.
    explicit COXComboBoxKV(QWidget* parent = nullptr, kvc::ProfileCatalogue* catalogue = nullptr);

    // Shows the current profile's desc_s and its category's icon (icon 0 for an id outside 0 to
    // 17); hosts call it when they open and after they change the profile themselves.
    void ShowCurrentProfile();
    // What the field shows.
    int CategoryIconIndex() const { return m_iconIndex; }
    bool IsMenuOpen() const { return m_menuOpen; }
    // The pop-up, created on the first opening; null before.
    CDialogProfileMenu* Menu() const { return m_menu; }

    // Opens the pop-up, or closes it when it is open.
    void ToggleMenu();

    QSize sizeHint() const override;

signals:
    void profileSelected();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CloseMenu();
    void Choose(int globalProfileId);

    kvc::ProfileCatalogue& m_catalogue;
    kvc::ProfileMenuModel m_model;
    CDialogProfileMenu* m_menu = nullptr;
    int m_iconIndex = 0;
    bool m_menuOpen = false;
};
