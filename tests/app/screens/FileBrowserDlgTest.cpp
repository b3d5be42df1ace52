// The PSP file manager over fake removable volumes: which PSP folder it opens on, the messages
// without a PSP, the drive panel's figures, copying both ways with a taken name, and the copy
// buttons that do nothing without files or a PSP. Also the title list's tool-bar action.
#include "CopyProgressDlg.h"
#include "DriveInfo.h"
#include "FileBrowserDlg.h"
#include "FolderPane.h"
#include "Notice.h"
#include "ScreenTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using kvc::devices::FakeVolumes;
using kvc::devices::PspFirmware;

namespace {

struct Notice {
    QString text;
    int icon = 0;
};

class FileBrowserDlgTest : public ::testing::Test {
protected:
    // The QTemporaryDir is static, so it lives for the whole run and every test shares one
    // settings home. The variables are set before kvc::screentest::App() is called, so the
    // settings never see the real user's folders.
    static void SetUpTestSuite() {
        // The dialog remembers its size in the settings: keep them out of the user's.
        static QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        kvc::screentest::App();
    }
    void SetUp() override {
        // Each message is recorded with its text and icon, and is answered Ok, so no message box
        // waits for a click. The second string and the first int are ignored, and only the text
        // and icon are checked.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int, int icon) {
            notices.push_back({text, icon});
            return int(kvc::AnswerOk);
        });
        // Each test gets new fake volumes and, through the member temp, a new temporary folder, so
        // one test never sees another test's drives.
        volumes = std::make_shared<FakeVolumes>();
        // The computer folder exists by default, and a test that needs it missing removes it
        // itself.
        QDir().mkpath(Computer());
    }
    // The handler's lambda captures this, so it is cleared before the fixture goes away.
    void TearDown() override { kvc::SetNoticeHandler({}); }

    // Without a name the path keeps its trailing slash, for example temp/KVCindermark/. Tests
    // compare the "Video folder:" field and download targets against that exact form.
    QString Computer(const QString& name = {}) const {
        return name.isEmpty() ? temp.filePath("KVCindermark/") : temp.filePath("KVCindermark/" + name);
    }
    // A folder presented as a removable volume, with the given folders inside.
    QString AddVolume(const QString& mount, const QString& name, const QStringList& folders = {},
                      quint64 capacity = 2'147'483'648ull, quint64 free = 1'073'741'824ull) {
        // With the default figures, 2,147,483,648 bytes capacity and 1,073,741,824 free, used is
        // also 1,073,741,824 bytes. The drive panel therefore shows 2.00 GB, 1024.00 MB and
        // 1024.00 MB.
        const QString root = temp.filePath(mount);
        QDir().mkpath(root);
        for (const QString& folder : folders)
            QDir(root).mkpath(folder);
        // The label given here is what the dialog sees. The folder is a PSP or a plain stick
        // depending on it.
        volumes->Add(root, name, capacity, free);
        return root;
    }
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed open is reported but
    // the test goes on.
    static void WriteFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A missing or unreadable file yields an empty array, so a comparison fails cleanly instead of
    // the test stopping.
    static QByteArray Content(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::unique_ptr<CFileBrowserDlg> Open() {
        // Every dialog starts on the computer folder and is given the fake volumes instead of the
        // real drives.
        auto dialog = std::make_unique<CFileBrowserDlg>(Computer(), nullptr, volumes);
        dialog->show();
        QCoreApplication::processEvents(); // the message at opening comes once it is shown
        return dialog;
    }
    // Selects the named files in a side's list, as a user's clicks would.
    static void Select(CFileBrowserDlg& dialog, const char* side, const QStringList& paths) {
        // The list is found by object name, "computerList" or "pspList".
        auto* list = dialog.findChild<QTreeView*>(QString::fromLatin1(side) + QStringLiteral("List"));
        ASSERT_TRUE(list);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_TRUE(model);
        for (const QString& path : paths) {
            // An invalid index means the path is not under this model, and the failure names the
            // path.
            const QModelIndex index = model->index(path);
            ASSERT_TRUE(index.isValid()) << path.toStdString();
            // Rows selects the whole row, the way a click does, and not just the name cell.
            list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QTemporaryDir temp;
    std::shared_ptr<FakeVolumes> volumes;
    // Every message shown since SetUp, in order.
    std::vector<Notice> notices;
};

TEST_F(FileBrowserDlgTest, OpensOnTheLaterOfTwoPspsAndShowsItsFigures) {
    AddVolume("media/PSP_A", "PSP_A", {"VIDEO"});
    const QString later = AddVolume("media/PSP_B", "PSP_B", {"VIDEO"});
    auto dialog = Open();
    // Both volumes carry a VIDEO folder, and the second one added is the one opened.
    EXPECT_EQ(dialog->PspFolder(), later + "/VIDEO");
    auto* combo = dialog->findChild<QComboBox*>("pspFolders");
    ASSERT_EQ(combo->count(), 2);
    // Index 1 is PSP_B, matching the folder chosen at opening.
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("videoFolder")->text(), Computer());
    EXPECT_EQ(dialog->findChild<CDriveInfo*>()->Lines(),
              (QStringList{"Capacity: 2.00 GB", "Used: 1024.00 MB", "Free: 1024.00 MB"}));
    EXPECT_TRUE(notices.empty());

    // Choosing the other PSP in the drop-down shows it.
    combo->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is sent here by hand.
    emit combo->activated(0);
    EXPECT_EQ(dialog->PspFolder(), temp.filePath("media/PSP_A/VIDEO"));
    EXPECT_EQ(
        dialog->findChild<QTreeView*>("pspList")->rootIndex().data(QFileSystemModel::FilePathRole).toString(),
        dialog->PspFolder());
}

TEST_F(FileBrowserDlgTest, OpeningCreatesTheVideoFolderButASwitchToPre3CreatesNothing) {
    const QString root = AddVolume("media/PSP", "PSP");
    auto dialog = Open();
    // The volume had no VIDEO folder, and opening made one.
    EXPECT_TRUE(QFileInfo(root + "/VIDEO").isDir());
    EXPECT_EQ(dialog->PspFolder(), root + "/VIDEO");

    // Pre3 looks for MP_ROOT, which does not exist. The dialog must neither create it nor pick the
    // volume.
    dialog->SetFirmware(PspFirmware::Pre3);
    auto* combo = dialog->findChild<QComboBox*>("pspFolders");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), root + " (PSP)");
    // The PSP is listed but not chosen, so the current index is -1 and the folder is empty.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(dialog->PspFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/MP_ROOT"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("Please confirm you have connected PSP successfully."));
    EXPECT_EQ(notices[0].icon, int(kvc::NoticeInformation));
    EXPECT_TRUE(dialog->findChild<CDriveInfo*>()->Lines().isEmpty()) << "the panel is blank without a PSP";

    // Back to "3.0 or later": the folder made at opening is found again.
    dialog->SetFirmware(PspFirmware::V3OrLater);
    EXPECT_EQ(dialog->PspFolder(), root + "/VIDEO");
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(FileBrowserDlgTest, WithoutAPspOpeningSaysSoAndNamesAMissingComputerFolder) {
    QDir(Computer()).removeRecursively();
    auto dialog = Open();
    // The opening message comes through the event loop after show, so the test waits up to 30
    // seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 30000));
    ASSERT_EQ(notices.size(), 1u);
    // Without a PSP and without the computer folder, one combined message names the missing
    // folder.
    EXPECT_EQ(notices[0].text,
              QStringLiteral("Please confirm you have connected PSP successfully. \nAnd Video "
                             "Folder %1 is not invalid.\nPlease select a valid source folder.")
                  .arg(Computer()));
    // Detect lists a stick without a video folder by its label and makes no folder on it...
    const QString stick = AddVolume("media/STICK", "");
    dialog->DetectPsp();
    EXPECT_EQ(dialog->findChild<QComboBox*>("pspFolders")->itemText(0), stick);
    EXPECT_FALSE(QFileInfo::exists(stick + "/VIDEO"));
    EXPECT_TRUE(dialog->PspFolder().isEmpty());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].text, QStringLiteral("Please confirm you have connected PSP successfully."));
    // ...and finds a PSP plugged in meanwhile.
    const QString root = AddVolume("media/PSP", "PSP", {"VIDEO"});
    dialog->DetectPsp();
    EXPECT_EQ(dialog->PspFolder(), root + "/VIDEO");
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(FileBrowserDlgTest, UploadCopiesTheSelectedFilesAndRenamesATakenName) {
    const QString root = AddVolume("media/PSP", "PSP", {"VIDEO"});
    WriteFile(Computer("title 1.mp4"), "new movie");
    WriteFile(Computer("title 1.thm"), "thumbnail");
    WriteFile(Computer("other.mp4"), "not selected");
    // A file of the same name already on the PSP must survive the upload.
    WriteFile(root + "/VIDEO/title 1.mp4", "old movie");
    auto dialog = Open();
    Select(*dialog, "computer", {Computer("title 1.mp4"), Computer("title 1.thm")});
    dialog->Upload();
    EXPECT_TRUE(notices.empty()) << notices.front().text.toStdString();
    // The taken name gets " (copy)" before its extension. The thumbnail's name was free, so it is
    // kept.
    EXPECT_EQ(Content(root + "/VIDEO/title 1 (copy).mp4"), QByteArray("new movie"));
    EXPECT_EQ(Content(root + "/VIDEO/title 1.thm"), QByteArray("thumbnail"));
    EXPECT_EQ(Content(root + "/VIDEO/title 1.mp4"), QByteArray("old movie"));
    // Only selected files are copied.
    EXPECT_FALSE(QFileInfo::exists(root + "/VIDEO/other.mp4"));
}

TEST_F(FileBrowserDlgTest, DownloadCopiesIntoTheComputerFolderTheDialogWasOpenedWith) {
    const QString root = AddVolume("media/PSP", "PSP", {"VIDEO"});
    // The PSP names its own files in capitals; other files are not listed.
    WriteFile(root + "/VIDEO/M4V00001.MP4", "recorded on the PSP");
    WriteFile(root + "/VIDEO/clip.mp4", "clip");
    WriteFile(root + "/VIDEO/notes.txt", "not a video");
    auto dialog = Open();
    auto* list = dialog->findChild<QTreeView*>("pspList");
    QStringList shown;
    // QFileSystemModel fills its rows asynchronously, so the test waits until both videos appear.
    // Upper- and lower-case MP4 are listed, and the .txt file is filtered out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown.clear();
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
            shown.sort();
            return shown == QStringList{"M4V00001.MP4", "clip.mp4"};
        },
        30000))
        << shown.join(", ").toStdString();
    // Another folder on the left does not change where downloads go.
    const QString elsewhere = temp.filePath("elsewhere/");
    QDir().mkpath(elsewhere);
    // The left side shows another folder, but downloads still go to the folder the dialog opened
    // with.
    dialog->ShowVideoFolder(elsewhere);
    // So does a folder picked in the left tree, which the "Video folder:" field then names.
    auto* tree = dialog->findChild<QTreeView*>("computerTree");
    const QString picked = temp.filePath("picked");
    QDir().mkpath(picked);
    auto* folders = qobject_cast<QFileSystemModel*>(tree->model());
    tree->setCurrentIndex(folders->index(picked));
    // The field shows the picked folder with a trailing slash.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("videoFolder")->text(), picked + "/");
    Select(*dialog, "psp", {root + "/VIDEO/clip.mp4", root + "/VIDEO/M4V00001.MP4"});
    dialog->Download();
    EXPECT_EQ(Content(Computer("clip.mp4")), QByteArray("clip"));
    EXPECT_EQ(Content(Computer("M4V00001.MP4")), QByteArray("recorded on the PSP"));
    // Neither the shown folder nor the picked one receives copies.
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "clip.mp4"));
    EXPECT_FALSE(QFileInfo::exists(picked + "/clip.mp4"));
}

TEST_F(FileBrowserDlgTest, CopyButtonsDoNothingWithoutFilesSelectionOrPsp) {
    WriteFile(Computer("a.mp4"), "a");
    {
        auto dialog = Open(); // no PSP
        // The opening message without a PSP is cleared, so only messages from the copy buttons
        // would count.
        notices.clear();
        Select(*dialog, "computer", {Computer("a.mp4")});
        // Without a PSP, neither button copies anything or shows a message.
        dialog->Upload();
        dialog->Download();
        EXPECT_TRUE(notices.empty());
    }
    const QString root = AddVolume("media/PSP", "PSP", {"VIDEO"});
    auto dialog = Open();
    dialog->Upload();   // nothing selected
    dialog->Download(); // nothing on the PSP
    // With nothing selected, or nothing on the PSP, both sides stay as they were.
    EXPECT_TRUE(QDir(root + "/VIDEO").isEmpty());
    EXPECT_TRUE(QDir(Computer()).entryList(QDir::Files) == QStringList{"a.mp4"});
    EXPECT_TRUE(notices.empty());
}

TEST_F(FileBrowserDlgTest, AFileLargerThanThePspsFreeSpaceIsRefusedWithAMessage) {
    // Capacity 1,000,000 bytes with only 100 free, while the file is 1000 bytes. 1000 is more than
    // 100, so the upload must be refused.
    const QString root = AddVolume("media/PSP", "PSP", {"VIDEO"}, 1'000'000, 100);
    WriteFile(Computer("big.mp4"), QByteArray(1000, 'b'));
    auto dialog = Open();
    Select(*dialog, "computer", {Computer("big.mp4")});
    dialog->Upload();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].icon, int(kvc::NoticeCritical));
    EXPECT_TRUE(notices[0].text.contains("not enough free space")) << notices[0].text.toStdString();
    // The refusal happens before copying, so VIDEO stays empty.
    EXPECT_TRUE(QDir(root + "/VIDEO").isEmpty());
}

TEST_F(FileBrowserDlgTest, RemembersItsSize) {
    AddVolume("media/PSP", "PSP", {"VIDEO"});
    {
        auto dialog = Open();
        // The size chosen here is saved on closing, to the settings under the test's home.
        dialog->resize(1111, 777);
        // Closing by rejecting still saves the size.
        dialog->reject();
    }
    auto dialog = Open();
    // A new dialog reads the saved size back.
    EXPECT_EQ(dialog->size(), QSize(1111, 777));
}

TEST_F(FileBrowserDlgTest, EveryControlHasATip) {
    AddVolume("media/PSP", "PSP", {"VIDEO"});
    auto dialog = Open();
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // Only these kinds of controls must carry a tip; labels and plain containers are not
        // checked.
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QTreeView*>(widget)) {
            // A failure names the control's object name.
            EXPECT_FALSE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
        }
    }
    EXPECT_EQ(dialog->findChild<QToolButton*>("chooseVideoFolder")->toolTip(),
              QStringLiteral("Select temp folder"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("PSP File Manager"));
}

} // namespace
