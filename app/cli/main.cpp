// kvcindermark-cli: lists profiles and a disc's titles, and converts titles as one batch through
// the same engine, batch driver, settings, catalogue and log as the application.
#include "CliConvert.h"
#include "CliListing.h"
#include "CliOptions.h"
#include "CliSetup.h"
#include "StopSignals.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "CrashReport.h"
#include "EncoderApi.h"
#include "FileNames.h"
#include "LogChannel.h"
#include "ProcessMemory.h"
#include "ProfileCatalogue.h"
#include "TitleListLoader.h"
#include "TitleListModel.h"
#include "SourcePath.h"
#include "TitleListWiring.h"

#include <QCoreApplication>

using namespace kvc::cli;

namespace {

// Exit status for usage errors and for listings that find nothing to show.
constexpr int kExitUsage = 2;

// Fails when the catalogue loaded by LoadApplicationState holds no profile; otherwise prints the
// profiles as JSON or as text.
int ListProfiles(const CliOptions& options) {
    if (kvc::g_profileCatalogue.Profiles().empty()) {
        Err(QStringLiteral("kvcindermark-cli: no profiles found in %1profile\n")
                .arg(kvc::ExecutableFolder()));
        return kExitUsage;
    }
    Out(options.json ? ProfilesJson(kvc::g_profileCatalogue) : ProfilesText(kvc::g_profileCatalogue));
    return 0;
}

int ListTitles(const CliOptions& options) {
    QString error;
    // An empty result means the source was refused, and the reason is in error.
    const QString source = kvc::disc::NormaliseSource(options.source, error);
    if (source.isEmpty()) {
        Err(QStringLiteral("kvcindermark-cli: %1\n").arg(error));
        return kExitUsage;
    }
    using namespace kvc::disc;
    // The list is built with the application's disc and title-list environment, and the catalogue
    // supplies the current profile.
    TitleListModel model(ApplicationTitleListEnvironment());
    TitleListLoadContext context;
    context.disc = &ApplicationDisc();
    context.currentProfile = CatalogueProfileSource(kvc::g_profileCatalogue);
    LoadTitleList(model, source, context);
    if (const QString failure = model.LoadFailure(); !failure.isEmpty()) {
        Err(QStringLiteral("kvcindermark-cli: %1\n").arg(failure));
        return kExitUsage;
    }
    // An empty list is reported as a failure, so a listing never prints nothing with status 0.
    const auto rows = model.Rows();
    if (rows.empty()) {
        Err(QStringLiteral("kvcindermark-cli: %1: no DVD title of at least 60 seconds could be read\n")
                .arg(options.source));
        return kExitUsage;
    }
    Out(options.json ? TitlesJson(source, rows) : TitlesText(rows));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so a fault anywhere later still leaves its report in the log.
    kvc::InstallCrashReport();
    kvc::encoder::QuietEncoderLibraries();
    kvc::MapLargeBlocksOnTheirOwn();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << kvc::DecodeFileName(argv[i]); // file names are bytes: keep each one
    const ParseResult parsed = ParseCommandLine(args);
    // Usage errors and help are handled before QCoreApplication, the logger or the settings exist.
    if (!parsed.ok()) {
        Err(QStringLiteral("kvcindermark-cli: %1\n\n%2").arg(parsed.error, UsageText()));
        return kExitUsage;
    }
    const CliOptions& options = parsed.options;
    if (options.command == Command::Help) {
        Out(UsageText().toUtf8());
        return 0;
    }

    // No display is needed: the players of a conversion show their video nowhere.
    QCoreApplication app(argc, argv);

    InstallTerminalNotices();
    LoadApplicationState();

    // Every command but Help sets status; Help already returned above.
    int status = kExitUsage;
    int stopSignal = 0;
    switch (options.command) {
    case Command::Profiles:
        status = ListProfiles(options);
        break;
    case Command::List:
        status = ListTitles(options);
        break;
    case Command::Convert:
        // stopSignal is passed for RunConvert to fill; a nonzero value after it returns ends the
        // process below.
        status = kvc::cli::RunConvert(options, stopSignal);
        break;
    case Command::Help:
        break;
    }
    // Stopped before EndBySignal, which can end the process without returning.
    kvc::StopLogger();
    if (stopSignal != 0)
        EndBySignal(stopSignal);
    return status;
}
