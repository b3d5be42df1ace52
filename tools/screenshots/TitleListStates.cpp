// The title list's states: empty, a listed disc, a batch under way, the movie editor and the
// large crop dialog over the listed disc.
#include "ScreenshotStates.h"

#include "DialogEditInputsize.h"
#include "DialogSrcList.h"
#include "MovieEditDlg.h"
#include "ProgressDlg.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeView>

namespace kvc::screenshots {
namespace {

// The title list at a size a user would give it, centred, with the menu disc listed.
CDialogSrcList* ListedMenuDisc(Scene& scene, const QString& discs) {
    // Scene owns the list window, so it is destroyed when the scene ends, after any closers have
    // run.
    auto* screen = scene.Open<CDialogSrcList>();
    screen->resize(1000, 680);
    // Moves the window by the offset between the available screen area's centre and its own
    // centre, so it sits in the middle of the primary screen.
    screen->move(QGuiApplication::primaryScreen()->availableGeometry().center() - screen->rect().center());
    screen->show();
    screen->OpenSource(QDir(discs).filePath(QStringLiteral("menu")));
    // Callers read rows from Titles() only after this wait has returned.
    screen->WaitForLoad();
    return screen;
}

// Shows the dialog with its centre on the owner's centre; callers pass windows already placed by
// ListedMenuDisc.
void CentreOver(QWidget* dialog, QWidget* owner) {
    dialog->move(owner->geometry().center() - dialog->rect().center());
    dialog->show();
}

} // namespace

std::vector<State> TitleListStates() {
    return {
        {QStringLiteral("titlelist-empty"), 400,
         [](Scene& scene, const QString&) {
             // Same size and placement as ListedMenuDisc, but no disc is opened, so the list stays
             // empty.
             auto* screen = scene.Open<CDialogSrcList>();
             screen->resize(1000, 680);
             screen->move(QGuiApplication::primaryScreen()->availableGeometry().center() -
                          screen->rect().center());
             screen->show();
         }},
        {QStringLiteral("titlelist-loaded"), 800,
         [](Scene& scene, const QString& discs) {
             CDialogSrcList* screen = ListedMenuDisc(scene, discs);
             // Checks the title at row index 1 of the listed disc.
             screen->Titles().SetChecked(1, true);
         }},
        {QStringLiteral("titlelist-batch"), 800,
         [](Scene& scene, const QString& discs) {
             // The first title done, the second at 42%: the rows, the window title and the
             // progress window as a batch shows them.
             CDialogSrcList* screen = ListedMenuDisc(scene, discs);
             screen->CheckAll();
             screen->Titles().SetStatus(1, true);
             screen->Titles().SetProgressStatus(2, 42);
             // Makes row index 1 of the tree named titleList the current one, found by object name
             // and asked twice for the same tree.
             screen->findChild<QTreeView*>(QStringLiteral("titleList"))
                 ->setCurrentIndex(
                     screen->findChild<QTreeView*>(QStringLiteral("titleList"))->model()->index(1, 0));
             // A fixed title in the form a running batch would give the window.
             screen->setWindowTitle(QStringLiteral("71% - Title 2 (2 of 2) - KV Cindermark"));
             // The progress window belongs to CProgressDlg, not to the scene, so its close is
             // pushed onto closers below, which the Scene destructor runs before it destroys its
             // own windows.
             CProgressDlg::Open(screen,
                                QStringLiteral("Converting ") + screen->Titles().Row(1)->destinationPath);
             CProgressDlg::SetRecordingProgress(
                 42, QStringLiteral("Total time: 00:02:31; Elapsed Time: 00:01:03;  Finished 42.00%;"));
             scene.closers.push_back(&CProgressDlg::Close);
         }},
        {QStringLiteral("movie-editor"), 9000,
         [](Scene& scene, const QString& discs) {
             CDialogSrcList* screen = ListedMenuDisc(scene, discs);
             // A copy of the first row, taken before the editor is built from its title number and
             // bounds.
             const TitleEntry row = *screen->Titles().Row(0);
             // Opened after the list, so the scene destroys the editor before the list it was
             // opened over.
             auto* editor = scene.Open<CMovieEditDlg>(screen->Titles().SourcePath(), row.TitleNumber(),
                                                      row.titleStart, row.titleEnd, 12.0, 95.0, screen);
             CentreOver(editor, screen);
         }},
        {QStringLiteral("crop-large"), 9000,
         [](Scene& scene, const QString& discs) {
             CDialogSrcList* screen = ListedMenuDisc(scene, discs);
             const TitleEntry row = *screen->Titles().Row(0);
             auto* dialog = scene.Open<CDialogEditInputsize>(screen->Titles().SourcePath(), row.TitleNumber(),
                                                             CropRect{16, 40, 688, 400}, screen);
             CentreOver(dialog, screen);
         }},
    };
}

} // namespace kvc::screenshots
