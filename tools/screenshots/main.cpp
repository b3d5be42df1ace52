// kvc-screenshots: drives the application's windows into named states on a real display (Xvfb
// in scripts/screenshots.sh) and writes one PNG per state, so anyone can look at what a user sees.
//   kvc-screenshots PROGRAM_FOLDER DISC_FOLDER OUTPUT_FOLDER [STATE...]
#include "AppPaths.h"
#include "AppSettings.h"
#include "LogChannel.h"
#include "Notice.h"
#include "ProfileCatalogue.h"
#include "ScreenshotStates.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

namespace {

// Lets the windows paint (and the player present pictures) for about ms milliseconds.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The part of the screen the visible windows cover, with a margin of desktop around them.
QRect VisibleWindowsArea() {
    QRect area;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() != Qt::Desktop)
            area = area.united(window->frameGeometry());
    }
    return area.adjusted(-16, -16, 16, 16).intersected(QGuiApplication::primaryScreen()->geometry());
}

// A program folder of its own: the real read-only files, fresh settings and logs.
bool PrepareProgramFolder(const QString& real, const QString& scratch) {
    for (const char* name : {"link.ini", "ZUZuv", "profile", "help"}) {
        const QString source = QDir(real).filePath(QString::fromLatin1(name));
        if (QFile::exists(source) && !QFile::link(source, QDir(scratch).filePath(QString::fromLatin1(name))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KV Cindermark"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: kvc-screenshots PROGRAM_FOLDER DISC_FOLDER OUTPUT_FOLDER [STATE...]\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid() || !PrepareProgramFolder(args[1], scratch.path())) {
        std::fprintf(stderr, "kvc-screenshots: cannot prepare a program folder\n");
        return 1;
    }
    kvc::SetExecutableFolder(scratch.path());
    kvc::StartLogger();
    kvc::InstallCatalogueSettingsHooks(kvc::g_profileCatalogue);
    LoadSettings();
    g_settings.outputFolder = scratch.path() + QStringLiteral("/converted/");
    kvc::screenshots::PrepareLook(app);
    // A notice would wait for a click nobody gives; it is logged instead.
    kvc::SetNoticeHandler([](const QString& text, const QString&, int buttons, int) {
        std::fprintf(stderr, "notice: %s\n", text.toUtf8().constData());
        return kvc::SafeAnswer(buttons);
    });

    const QString discs = args[2];
    QDir().mkpath(args[3]);
    const QStringList wanted = args.mid(4);
    int failures = 0;
    for (const kvc::screenshots::State& state : kvc::screenshots::States()) {
        if (!wanted.isEmpty() && !wanted.contains(state.name))
            continue;
        kvc::screenshots::Scene scene;
        state.enter(scene, discs);
        Settle(state.settleMs);
        const QRect area = VisibleWindowsArea();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString file =
            QDir(args[3]).filePath(state.name + kvc::screenshots::SchemeSuffix() + QStringLiteral(".png"));
        if (area.isEmpty() || !shot.save(file)) {
            std::fprintf(stderr, "kvc-screenshots: state %s: nothing to write\n", qPrintable(state.name));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
    }
    kvc::StopLogger();
    return failures ? 1 : 0;
}
