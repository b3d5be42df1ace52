#include "TitleListWiring.h"

#include "AppSettings.h"
#include "DiscDecoderApi.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "ProfileCatalogue.h"

#include <QPointer>

namespace kvc::disc {

ProfileFacts FactsOf(const kvc::AVOutputProfile& profile) {
    ProfileFacts facts;
    facts.profileId = profile.ID;
    facts.format = profile.format;
    facts.ext = profile.ext;
    facts.audioBitrateCount = profile.audioBitrate.value_list_count;
    facts.audioBitrate = profile.audioBitrate.curValue;
    facts.videoBitrateCount = profile.videoBitrate.value_list_count;
    facts.videoBitrate = profile.videoBitrate.curValue;
    facts.videoCodec = profile.videoCodec.curValue;
    facts.videoSize = profile.videoSize.curValue;
    facts.audioCodec = profile.audioCodec.curValue;
    return facts;
}

ProfileSource CatalogueProfileSource(kvc::ProfileCatalogue& catalogue) {
    return [&catalogue]() -> std::optional<ProfileFacts> {
        // A copy: the load reads the profile on its worker thread.
        const std::optional<kvc::AVOutputProfile> profile = catalogue.CurrentProfileCopy();
        if (!profile)
            return std::nullopt;
        return FactsOf(*profile);
    };
}

TitleListEnvironment ApplicationTitleListEnvironment(ProfileSource currentProfile) {
    TitleListEnvironment environment;
    environment.currentProfile =
        currentProfile ? std::move(currentProfile) : CatalogueProfileSource(kvc::g_profileCatalogue);
    environment.outputFolder = [] { return g_settings.outputFolder; };
    environment.showMessage = [](const QString& text) { kvc::ShowNotice(text); };
    return environment;
}

std::function<void(int message)> SendToScreen(QObject* screen) {
    QPointer<QObject> target(screen);
    return [target](int message) { kvc::SendAppMessage(target.data(), message); };
}

kvc::discinfo::DiscStructure& ApplicationDisc() {
    static const std::unique_ptr<kvc::discinfo::DiscStructure> disc = [] {
        kvc::discinfo::SetDecoderLogFunction(
            [](int level, const std::string& line) { WriteLog(level, "%s", line.c_str()); });
        return kvc::discinfo::CreateDecoderApiDisc();
    }();
    return *disc;
}

TitleListLoadContext ApplicationLoadContext(QObject* screen) {
    TitleListLoadContext context;
    context.disc = &ApplicationDisc();
    context.currentProfile = CatalogueProfileSource(kvc::g_profileCatalogue);
    context.sendToScreen = SendToScreen(screen);
    return context;
}

} // namespace kvc::disc
