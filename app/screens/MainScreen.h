#pragma once
// What both main screens share: the window with its tool bar, the conversation with the
// controller (ready event, switch and end requests), remembering the window's size and place,
// and the refusal to switch or close while a player is live.
#include "AppScreen.h"
#include "ScreenLink.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QToolBar;
class QVBoxLayout;

namespace kvc {

class CMainScreen : public QWidget, public AppScreen {
    Q_OBJECT
public:
    CMainScreen(ScreenKind kind, const QString& title, QWidget* parent = nullptr);
    ~CMainScreen() override;

    // AppScreen
    QObject* MessageTarget() override { return this; }
    void BringToFront() override;

    // Asks the controller for the other screen and hides this one; refused with a notice while
    // a player is live.
    void RequestSwitchScreen();
    ScreenKind Kind() const { return m_kind; }
    const ScreenLink& Link() const { return m_link; }

    // Where the window's size and place are kept ("Settings.ini", section "Window Placement").
    static QString PlacementKey(ScreenKind kind);

    // Where the source menu looks for optical drives: "/" unless tests or screenshots give a
    // folder of their own (see ListOpticalDrives).
    static void SetDriveRoot(const QString& root);

protected:
    // Adds the tool bar's source menu: the optical drives found when it opens (each opened with
    // OpenDrive), a DVD folder ("Open From Hard Disk...") or an ISO image, each opened with
    // OpenSource. A folder or ISO image dropped onto the window opens with OpenSource too.
    void AddSourceMenu();
    // A drive chosen in the source menu: its path to open and its disc's label.
    virtual void OpenDrive(const QString& path, const QString& label);
    // Adds Help (this screen's help page) and About at the tool bar's far end.
    void AddHelpAndAbout();
    // What an empty screen shows: the application's icon over a short hint.
    QWidget* MakeHint(const QString& text);
    // The screen's own controls go into this layout, under the tool bar.
    QVBoxLayout* Body() const { return m_body; }
    QToolBar* ToolBar() const { return m_toolBar; }
    // Whether the window may close now; the player screen refuses while its player is live.
    virtual bool CanClose();
    // Application messages other than the controller's; true when handled.
    virtual bool HandleAppMessage(AppMessageEvent& message);

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildToolBar();
    void RestorePlacement();
    void SavePlacement();

    ScreenKind m_kind;
    ScreenLink m_link;
    QToolBar* m_toolBar = nullptr;
    QVBoxLayout* m_body = nullptr;
    bool m_readySignalled = false;
};

// The refusal shown when a screen would switch or close under a live player.
QString PlayerRunningText();

// The source a drop of urls carries: one local folder or one ".iso" file; empty for anything else.
QString DroppedSource(const QList<QUrl>& urls);

} // namespace kvc
