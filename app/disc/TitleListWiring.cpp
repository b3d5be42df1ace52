#include "TitleListWiring.h"

#include "AppSettings.h"
#include "MessageBus.h"
#include "Notice.h"

#include <QPointer>

TitleListEnvironment ApplicationTitleListEnvironment(ProfileSource currentProfile) {
    TitleListEnvironment environment;
    environment.currentProfile = std::move(currentProfile);
    environment.outputFolder = [] { return g_settings.outputFolder; };
    environment.showMessage = [](const QString& text) { kvc::ShowNotice(text); };
    return environment;
}

std::function<void(int message)> SendToScreen(QObject* screen) {
    QPointer<QObject> target(screen);
    return [target](int message) { kvc::SendAppMessage(target.data(), message); };
}
