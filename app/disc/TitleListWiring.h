#pragma once
// The title list joined to the application: settings, notices, the profile catalogue and the
// screen's messages.
#include "ProfileFacts.h"
#include "TitleListLoader.h"
#include "TitleListModel.h"

#include <QObject>
#include <functional>

namespace kvc {
class ProfileCatalogue;
struct AVOutputProfile;
} // namespace kvc

namespace kvc::disc {

// The facts of a catalogue profile that the title list uses.
ProfileFacts FactsOf(const kvc::AVOutputProfile& profile);

// The catalogue's current profile, read afresh at every call; nothing when the catalogue is empty.
ProfileSource CatalogueProfileSource(kvc::ProfileCatalogue& catalogue);

// The output folder from the settings, the message as a notice, the profile from the source
// (the application's catalogue by default).
TitleListEnvironment ApplicationTitleListEnvironment(ProfileSource currentProfile = {});

// Sends each message to the screen (handled on the screen's thread before the load goes on). The
// screen outlives the loads it starts: its loader waits for a running load when destroyed.
std::function<void(int message)> SendToScreen(QObject* screen);

// The process-wide disc library, its own log lines going to the application's log.
kvc::discinfo::DiscStructure& ApplicationDisc();

// What a screen's load needs: the application's disc library, the catalogue's current profile and
// the screen as the receiver of the loading messages.
TitleListLoadContext ApplicationLoadContext(QObject* screen);

} // namespace kvc::disc
