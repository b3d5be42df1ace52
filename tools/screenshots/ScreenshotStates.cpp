/*
 * Builds the full list of screenshot states and sets the look they are taken in. PrepareLook picks
 * the dark, light or desktop scheme from KVC_SCREENSHOT_SCHEME. SchemeSuffix then tells the caller
 * whether "-dark" belongs in a file name. States builds its list once: progress, loading, popup,
 * message box, PSP manager and about states first, then the player, profile, title list and codec
 * states in that order. Each state opens its windows through the Scene and registers closers for
 * anything the scene must undo.
 */
#include "ScreenshotStates.h"

#include "AboutDlg.h"
#include "AppLook.h"
#include "DialogDVDPlayer.h"
#include "DialogSrcList.h"
#include "CssScrambling.h"
#include "FileBrowserDlg.h"
#include "LoadingDlg.h"
#include "MessageBoxNotice.h"
#include "Notice.h"
#include "ProgressDlg.h"
#include "TaskbarNotifier.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QScreen>

#include <algorithm>
#include <iterator>

namespace kvc::screenshots {
namespace {

// Shows a window at a size a user would give it, centred on the screen.
void ShowCentred(QWidget* window, QSize size) {
    // The window is resized before it is moved, because the centring uses the new rect.
    window->resize(size);
    window->move(QGuiApplication::primaryScreen()->availableGeometry().center() - window->rect().center());
    window->show();
}

// A file of the given size that takes no room (sparse), for lists with believable sizes.
void SparseFile(const QString& path, qint64 size) {
    // When the file cannot be opened nothing is created, and the list simply lacks that entry.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.resize(size);
}

// Adds a screen's own states after the shared ones.
bool Append(std::vector<State>& states, std::vector<State> more) {
    // The moved-in states are appended at the end, keeping the order of their list.
    states.insert(states.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return true;
}

} // namespace

// Any value other than "dark" or "light", an unset variable included, takes the desktop's scheme.
void PrepareLook(QApplication& app) {
    // KVC_SCREENSHOT_SCHEME=dark photographs the dark look; the desktop's otherwise.
    if (qEnvironmentVariable("KVC_SCREENSHOT_SCHEME") == QStringLiteral("dark"))
        ApplyApplicationLook(app, ColorScheme::Dark);
    else if (qEnvironmentVariable("KVC_SCREENSHOT_SCHEME") == QStringLiteral("light"))
        ApplyApplicationLook(app, ColorScheme::Light);
    else
        ApplyApplicationLook(app);
}

QString SchemeSuffix() {
    // The suffix is empty for any scheme but dark, so light screenshots keep the plain name.
    return AppliedColorScheme() == ColorScheme::Dark ? QStringLiteral("-dark") : QString();
}

const std::vector<State>& States() {
    // As a function-local static, the list is built on the first call only; later calls return the
    // same vector.
    static std::vector<State> states = {
        {QStringLiteral("progress-recording"), 400,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogSrcList>();
             ShowCentred(screen, {960, 640});
             CProgressDlg::Open(screen, QStringLiteral("Converting /home/user/KVCindermark/sample[1].mp4"));
             CProgressDlg::SetRecordingProgress(
                 42, QStringLiteral("Total time: 00:02:31; Elapsed Time: 00:01:03; Finished 42.00%;"));
             // The dialog is opened through static calls, so its static Close serves as the
             // closer.
             scene.closers.push_back(&CProgressDlg::Close);
         }},
        {QStringLiteral("progress-finishing"), 400,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogDVDPlayer>();
             ShowCentred(screen, {960, 640});
             CProgressDlg::Open(screen, QStringLiteral("Remuxing /home/user/KVCindermark/sample[1].3gp"));
             CProgressDlg::SetFinishingProgress(73);
             scene.closers.push_back(&CProgressDlg::Close);
         }},
        {QStringLiteral("loading-notice"), 600,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogSrcList>();
             ShowCentred(screen, {960, 640});
             CLoadingDlg::Open(screen);
             scene.closers.push_back(&CLoadingDlg::Close);
         }},
        {QStringLiteral("taskbar-popup"), 1500,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogDVDPlayer>();
             ShowCentred(screen, {960, 640});
             // The popup is passed a null parent, so it stands as its own window.
             auto* popup = scene.Open<CTaskbarNotifier>(nullptr);
             popup->Show(
                 QStringLiteral("The latest copy version 0.2.0 is now available.\nThe update is free for "
                                "you.\nDownload from official hosting now?"));
         }},
        {QStringLiteral("message-box"), 400,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogDVDPlayer>();
             ShowCentred(screen, {960, 640});
             // What a user with a scrambled disc and no libdvdcss is told.
             const std::string text = discinfo::ScrambledDiscText({true, false});
             QMessageBox* box = scene.Adopt(MakeMessageBox(
                 QString::fromStdString(text), QStringLiteral("Error"), NoticeOk, NoticeCritical));
             // The window flags are passed along, so the box stays a separate window while owned
             // by the screen.
             box->setParent(screen, box->windowFlags());
             box->show();
         }},
        {QStringLiteral("psp-manager"), 800,
         [](Scene& scene, const QString&) {
             // A temporary folder stands for the PSP mounted as a removable volume named "PSP".
             auto temp = std::make_shared<QTemporaryDir>();
             // The closer's copy of the shared pointer keeps the folder on disk until the closers
             // are run and released.
             scene.closers.push_back([temp] {}); // kept until the scene has closed its windows
             const QString computer = temp->filePath(QStringLiteral("home/user/KVCindermark/"));
             const QString psp = temp->filePath(QStringLiteral("media/user/PSP"));
             QDir().mkpath(computer);
             QDir().mkpath(psp + QStringLiteral("/VIDEO"));
             // The sparse files give the manager's lists their believable sizes.
             SparseFile(computer + QStringLiteral("sample[1].mp4"), 187'304'118);
             SparseFile(computer + QStringLiteral("sample[1].thm"), 6'412);
             SparseFile(computer + QStringLiteral("Holiday 2024.mp4"), 412'877'310);
             SparseFile(computer + QStringLiteral("Holiday 2024.thm"), 5'980);
             SparseFile(psp + QStringLiteral("/VIDEO/M4V00001.MP4"), 95'118'422);
             SparseFile(psp + QStringLiteral("/VIDEO/M4V00001.THM"), 6'011);
             SparseFile(psp + QStringLiteral("/VIDEO/sample[2].mp4"), 143'890'554);
             auto volumes = std::make_shared<devices::FakeVolumes>();
             // The fake volume points at the PSP folder and gives it the label "PSP".
             volumes->Add(psp, QStringLiteral("PSP"), 3'997'171'712ull, 1'288'699'904ull);
             auto* screen = scene.Open<CDialogSrcList>();
             ShowCentred(screen, {960, 640});
             // The file manager starts in the computer folder and sees only the fake volumes.
             auto* manager = scene.Open<CFileBrowserDlg>(computer, screen, volumes);
             manager->resize(1000, 620);
             manager->show();
         }},
        {QStringLiteral("about"), 400,
         [](Scene& scene, const QString&) {
             auto* screen = scene.Open<CDialogSrcList>();
             ShowCentred(screen, {960, 640});
             auto* about = scene.Open<CKVAbout>(screen);
             about->show();
         }},
    };
    // Each area's states follow, one line per area.
    [[maybe_unused]] static const bool playerStates = Append(states, PlayerStates());
    [[maybe_unused]] static const bool profileStates = Append(states, ProfileStates());
    [[maybe_unused]] static const bool titleListStates = Append(states, TitleListStates());
    [[maybe_unused]] static const bool codecStates = Append(states, CodecStates());
    // The reference stays valid because the vector is static.
    return states;
}

} // namespace kvc::screenshots
