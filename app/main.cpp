// kvcindermark: the desktop application. One instance runs per user; a later start hands its
// disc path to it. The hidden controller opens the screen the settings name.
#include "AppLook.h"
#include "Controller.h"
#include "DesktopNotification.h"
#include "MessageBus.h"
#include "TaskbarNotifier.h"
#include "TerminationSignals.h"
#include "UpdateCheck.h"
#include "CrashReport.h"
#include "EncoderApi.h"
#include "FrameQueues.h"
#include "MessageBoxNotice.h"
#include "ProcessMemory.h"
#include "ProfileCatalogue.h"
#include "RuntimeChecks.h"
#include "ScreenFactory.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

// The disc path of the command line, absolute so that a running instance can open it; empty
// when none was given.
QString SourceArgument(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(u'-'))
            return QFileInfo(argument).absoluteFilePath();
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    kvc::InstallCrashReport();
    kvc::encoder::QuietEncoderLibraries();
    kvc::MapLargeBlocksOnTheirOwn();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvcindermark"));
    QApplication::setApplicationDisplayName(QStringLiteral("KV Cindermark"));
    QApplication::setDesktopFileName(QStringLiteral("kvcindermark"));
    // Screens end the application through the controller; a switch hides the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString source = SourceArgument(QApplication::arguments());
    kvc::CInstanceChecker instance(QApplication::applicationName());
    if (instance.Claim(source) == kvc::CInstanceChecker::Role::HandedOver)
        return 0;

    kvc::ApplyApplicationLook(app);
    kvc::InstallMessageBoxNotices();
    kvc::InstallCatalogueSettingsHooks(kvc::g_profileCatalogue);

    kvc::ControllerServices services = kvc::BasicControllerServices();
    services.makeScreen = kvc::MakeApplicationScreen;
    services.checkRuntimes = [] { kvc::ReportMissingRuntimes(kvc::ProbeMediaRuntimes()); };
    services.openAddress = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    services.releaseCaptureBuffers = kvc::engine::ReleaseQueues;
    services.startUpdateCheck = kvc::StartUpdateCheck;
    services.stopUpdateCheck = kvc::StopUpdateCheck;
    services.downloadPage = kvc::DownloadPageAddress;
    // The pop-up outlives the controller that owns its clicks' target.
    std::unique_ptr<CTaskbarNotifier> notifier;
    QObject* controllerObject = nullptr;
    services.createNotifier = [&](QObject* controller) {
        controllerObject = controller;
        notifier = std::make_unique<CTaskbarNotifier>(controller);
    };
    services.showNotifier = [&](const QString& text) {
        if (notifier)
            notifier->Show(text);
        // Desktops with a notification service also keep it in their list; a click there leads
        // to the same page.
        QPointer<QObject> target(controllerObject);
        kvc::NotifyDesktop(QStringLiteral("KV Cindermark"), text,
                           [target] { kvc::PostAppMessage(target.data(), kvc::msg::OpenDownloadPage); });
    };

    kvc::CKVLarchwayAppDlg controller(services);
    QObject::connect(&instance, &kvc::CInstanceChecker::activationRequested, &controller,
                     &kvc::CKVLarchwayAppDlg::Activate);
    // exit, not quit: quit would first ask every window to close, and a playing player refuses.
    // An end asked for during start-up (whose waits run events) comes before the event loop, where
    // exit does nothing, so it is remembered as well.
    bool endedEarly = false;
    QObject::connect(
        &controller, &kvc::CKVLarchwayAppDlg::ended, &app,
        [&endedEarly] {
            endedEarly = true;
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    // Logging out or Ctrl-C ends the run like closing the window: settings saved, log ended.
    kvc::TerminationSignals termination;
    QObject::connect(&termination, &kvc::TerminationSignals::terminationRequested, &controller,
                     [&controller] { kvc::PostAppMessage(&controller, kvc::msg::EndApplication); });
    if (!controller.Start(source))
        return 1;
    return endedEarly ? 0 : app.exec();
}
