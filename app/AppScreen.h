#pragma once
// What the controller knows of a main screen: it creates screens through a factory, waits for
// their ready event, tells them where to send their requests, and brings them to the front.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kvc {

enum class ScreenKind {
    Player,    // plays the disc with its menus and records what plays
    TitleList, // lists the titles and converts the checked ones
};

// The screen the settings' startScreen value names: 1 is the title list, anything else the player.
ScreenKind ScreenForSetting(int startScreen);

// The name of the event a screen of this kind signals once its window is set up:
// "KV_MAIN1_INIT_EVENT_NAME" for the player, "KV_MAIN2_INIT_EVENT_NAME" for the title list.
QString ReadyEventName(ScreenKind kind);

class AppScreen {
public:
    virtual ~AppScreen() = default;
    // The object that receives the controller's messages (kvc::msg::ServerThreadId).
    virtual QObject* MessageTarget() = 0;
    // Opens a disc folder, VIDEO_TS folder or ISO image given on a command line.
    virtual void OpenSource(const QString& path) = 0;
    // Shows the window (restoring it when minimised) and raises it above the others.
    virtual void BringToFront() = 0;
};

// Creates and shows a screen; it signals its ready event when it is set up. Null when the
// screen cannot be created.
using ScreenFactory = std::function<std::unique_ptr<AppScreen>(ScreenKind)>;

} // namespace kvc
