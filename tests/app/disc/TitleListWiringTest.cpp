// The title list's link to the profile catalogue and to the owning screen.
#include "AppMessages.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "ProfileCatalogue.h"
#include "TitleListLoader.h"
#include "TitleListWiring.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kvc::disc;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "TitleListWiringTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(TitleListWiring, FactsComeFromTheCurrentValues) {
    kvc::AVOutputProfile profile;
    profile.ID = 307;
    profile.format = "3ggp";
    profile.ext = "3gp";
    profile.audioBitrate.value_list_count = 3;
    profile.audioBitrate.curValue = "12.2";
    profile.audioBitrate.defValue = "64";
    profile.videoBitrate.value_list_count = 0;
    profile.videoBitrate.curValue = "384";
    profile.audioCodec.curValue = "amr_nb";
    profile.audioCodec.defValue = "aac";
    const ProfileFacts facts = FactsOf(profile);
    EXPECT_EQ(facts.profileId, 307);
    EXPECT_EQ(facts.format, "3ggp");
    EXPECT_EQ(facts.ext, "3gp");
    EXPECT_EQ(facts.audioBitrateCount, 3);
    EXPECT_EQ(facts.audioBitrate, "12.2");
    EXPECT_EQ(facts.videoBitrateCount, 0);
    EXPECT_EQ(facts.videoBitrate, "384");
    EXPECT_EQ(facts.audioCodec, "amr_nb");
}

TEST(TitleListWiring, EmptyCatalogueHasNoProfile) {
    QTemporaryDir folder; // no "profile" folder in it
    kvc::ProfileCatalogue catalogue;
    catalogue.LoadProfileCatalogue(folder.path() + "/");
    EXPECT_FALSE(CatalogueProfileSource(catalogue)().has_value());

    QStringList shown;
    TitleListEnvironment environment = ApplicationTitleListEnvironment(CatalogueProfileSource(catalogue));
    environment.showMessage = [&](const QString& text) { shown << text; };
    TitleListModel model(environment);
    EXPECT_EQ(model.BatchSizeEstimate(), 0.0);
    EXPECT_EQ(shown.size(), 1);
}

// Records the messages it handles and whether a load was running on another thread meanwhile.
class Screen : public QObject {
public:
    std::vector<int> messages;
    std::vector<QThread*> threads;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kvc::AppMessageEvent::eventType())
            return;
        messages.push_back(static_cast<kvc::AppMessageEvent*>(event)->message);
        threads.push_back(QThread::currentThread());
    }
};

// The load runs on its own thread and sends to a screen on this thread; a screen that waits for
// the load still handles those messages instead of blocking the load for ever.
TEST(TitleListWiring, LoadSendsToTheScreenOnItsThread) {
    App();
    Screen screen;
    QTemporaryDir folder;
    kvc::ProfileCatalogue catalogue;
    catalogue.LoadProfileCatalogue(folder.path() + "/");
    TitleListModel model(ApplicationTitleListEnvironment(CatalogueProfileSource(catalogue)));
    auto disc = kvc::discinfo::CreateDvdReadDisc();
    TitleListLoader loader;
    TitleListLoadContext context;
    context.disc = disc.get();
    context.currentProfile = CatalogueProfileSource(catalogue);
    context.sendToScreen = SendToScreen(&screen);
    ASSERT_TRUE(loader.Start(model, folder.path() + "/", context));
    loader.Wait();
    EXPECT_EQ(screen.messages, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
    EXPECT_EQ(screen.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    EXPECT_EQ(model.RowCount(), 0);

    // The application's context: the process-wide library, whose own log lines reach the log.
    std::vector<std::string> lines;
    kvc::SetLogObserver([&](int, const QString& line) { lines.push_back(line.toStdString()); });
    screen.messages.clear();
    ASSERT_TRUE(loader.Start(model, folder.path() + "/", ApplicationLoadContext(&screen)));
    loader.Wait();
    kvc::SetLogObserver({});
    EXPECT_EQ(screen.messages, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Open DVD " + folder.path().toStdString() + "/ failed\n");
    EXPECT_GE(lines.size(), 2u) << "libdvdread's reason is logged before the failure";

    // A screen that is gone receives nothing and nothing breaks.
    auto* gone = new Screen;
    auto late = SendToScreen(gone);
    delete gone;
    late(kvc::msg::CloseLoading);
}

} // namespace
