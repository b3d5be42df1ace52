#pragma once
// The title list joined to the application: settings, notices and the screen's messages.
#include "ProfileFacts.h"
#include "TitleListModel.h"

#include <QObject>
#include <functional>

// The output folder from the settings, the message as a notice, the profile from the given source.
TitleListEnvironment ApplicationTitleListEnvironment(ProfileSource currentProfile);

// Sends each message to the screen (handled on the screen's thread before the load goes on).
std::function<void(int message)> SendToScreen(QObject* screen);
