#pragma once
// The title search: brings a freshly opened player to the title domain of a wanted title by
// repeating a direct jump and, when a disc menu shows, pressing its selected button. The title
// list, the crop dialog and the movie editor run it with their own target and endings.
#include <QString>

#include <ctime>
#include <functional>

class QObject;
namespace kvc {
class NamedEvent;
}

struct SafeSearchOptions {
    // Title number (1-based) to reach in the live core g_pDvdCore.
    int target = 0;
    // The screen: receives ShowLoading at the start and CloseLoading at the end.
    QObject* screen = nullptr;
    // The screen's m_hSearchEvent; its title and domain callbacks signal it while the clock is
    // fast (see SignalSearchEvent). May be null: the waits then run to their time-out.
    kvc::NamedEvent* searchEvent = nullptr;
    // The title list frames its start line with the target and clears g_bFastForwarding after
    // the end line but sends CloseLoading only after its ending; the dialogs do both at once.
    bool titleListStyle = false;
    // The screen's endings.
    std::function<void()> onSuccess;
    std::function<void()> onFailure;
    // Set to true when the search pressed a disc menu's button (may be null). Written before
    // the endings run.
    bool* pressedMenuButton = nullptr;
    // Calendar clock in whole seconds (time(nullptr) when empty); tests may run it faster.
    std::function<std::time_t()> calendarNow;
};

// Runs the search on the calling (screen) thread, processing its messages between steps.
// Returns whether the target was reached.
bool SafeSearch(const SafeSearchOptions& options);

// What a screen's OnTitleChange and OnDomainChange do for the search: signal the event while
// the clock is in VCM_FAST.
void SignalSearchEvent(kvc::NamedEvent* searchEvent);

namespace kvc::player {
// The search's limits.
constexpr int kSearchTries = 10;
constexpr int kSearchWaitSeconds = 6;
} // namespace kvc::player
