// The scan of removable volumes for the "PSP Folder:" list: which folder each volume lists, which
// row is selected, what is created at opening and never later, and the message without a PSP.
#include "PspScan.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::devices;

namespace {

// Each test gets its own temporary folder, in which subfolders stand for mounted volumes.
class PspScanTest : public ::testing::Test {
protected:
    // A folder standing for a mounted volume, with the given folders inside.
    Volume MakeVolume(const QString& mount, const QString& name, const QStringList& folders = {}) {
        // The volume root is created even when no folders are given, so a volume with nothing on
        // it still exists.
        const QString root = temp.filePath(mount);
        QDir().mkpath(root);
        for (const QString& folder : folders)
            QDir(root).mkpath(folder);
        return {root, name};
    }
    QTemporaryDir temp;
};

TEST_F(PspScanTest, VideoFoldersOfBothFirmwares) {
    EXPECT_EQ(VideoFolderOf(PspFirmware::V3OrLater), QStringLiteral("VIDEO"));
    EXPECT_EQ(VideoFolderOf(PspFirmware::Pre3), QStringLiteral("MP_ROOT/100MNV01"));
}

// A volume with a name shows as "mount (name)"; one without a name shows as the bare mount point.
TEST_F(PspScanTest, LabelNamesTheMountPointAndTheVolume) {
    EXPECT_EQ(VolumeLabel({QStringLiteral("/media/me/PSP"), QStringLiteral("PSP")}),
              QStringLiteral("/media/me/PSP (PSP)"));
    EXPECT_EQ(VolumeLabel({QStringLiteral("/media/me/disk"), QString()}), QStringLiteral("/media/me/disk"));
}

// The selection and the folder are the same at opening and at a rescan when every volume already
// has its folder: the last volume in the list wins (index 1, b/VIDEO).
TEST_F(PspScanTest, TwoVolumesWithVideoFoldersSelectTheLaterOne) {
    const std::vector<Volume> volumes = {MakeVolume("a", "ONE", {"VIDEO"}),
                                         MakeVolume("b", "TWO", {"VIDEO"})};
    for (const ScanMoment moment : {ScanMoment::Opening, ScanMoment::Rescan}) {
        const ScanResult result = ScanVolumes(volumes, PspFirmware::V3OrLater, moment);
        ASSERT_EQ(result.entries.size(), 2);
        EXPECT_EQ(result.selected, 1);
        EXPECT_EQ(result.pspFolder, temp.filePath("b/VIDEO"));
    }
}

// Pre-3 firmware looks for MP_ROOT/100MNV01, so VIDEO alone does not count. A rescan then lists
// the volume's label rather than a folder path and selects nothing.
TEST_F(PspScanTest, Pre3OnAVolumeWithOnlyVideoListsTheLabelAndSelectsNothing) {
    const Volume psp = MakeVolume("psp", "PSP", {"VIDEO"});
    const ScanResult result = ScanVolumes({psp}, PspFirmware::Pre3, ScanMoment::Rescan);
    EXPECT_EQ(result.entries, QStringList{VolumeLabel(psp)});
    EXPECT_EQ(result.selected, -1);
    EXPECT_TRUE(result.pspFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("psp/MP_ROOT"))) << "a later scan creates nothing";
    EXPECT_EQ(NoPspMessage(ScanMoment::Rescan, temp.path()),
              QStringLiteral("Please confirm you have connected PSP successfully."));
}

// Opening makes the folder on all three volumes, including c, whose name is empty, and lists them
// as folder paths. The selection goes to b, the only volume whose folder already existed.
TEST_F(PspScanTest, OpeningCreatesMissingVideoFoldersAndSelectsTheLastThatExisted) {
    const std::vector<Volume> volumes = {MakeVolume("a", "NEW"), MakeVolume("b", "OLD", {"MP_ROOT/100MNV01"}),
                                         MakeVolume("c", "")};
    const ScanResult result = ScanVolumes(volumes, PspFirmware::Pre3, ScanMoment::Opening);
    EXPECT_EQ(result.entries,
              (QStringList{temp.filePath("a/MP_ROOT/100MNV01"), temp.filePath("b/MP_ROOT/100MNV01"),
                           temp.filePath("c/MP_ROOT/100MNV01")}));
    EXPECT_TRUE(QFileInfo(temp.filePath("a/MP_ROOT/100MNV01")).isDir());
    EXPECT_TRUE(QFileInfo(temp.filePath("c/MP_ROOT/100MNV01")).isDir());
    // The volume whose folder was there before wins over the ones just given a folder.
    EXPECT_EQ(result.selected, 1);
}

// A rescan lists labels and selects -1. Opening selects the first volume, index 0, and gives its
// VIDEO path as the folder.
TEST_F(PspScanTest, WithoutAnyVideoFolderOpeningTakesTheFirstAndARescanNone) {
    const std::vector<Volume> volumes = {MakeVolume("a", "A"), MakeVolume("b", "B")};
    const ScanResult rescan = ScanVolumes(volumes, PspFirmware::V3OrLater, ScanMoment::Rescan);
    EXPECT_EQ(rescan.entries, (QStringList{VolumeLabel(volumes[0]), VolumeLabel(volumes[1])}));
    EXPECT_EQ(rescan.selected, -1);
    const ScanResult opening = ScanVolumes(volumes, PspFirmware::V3OrLater, ScanMoment::Opening);
    EXPECT_EQ(opening.selected, 0);
    EXPECT_EQ(opening.pspFolder, temp.filePath("a/VIDEO"));
}

// A file named VIDEO blocks the folder from being made, yet the folder path is still listed and
// returned, so a later copy fails with a message that names it.
TEST_F(PspScanTest, AFolderThatCannotBeMadeStaysListed) {
    Volume locked = MakeVolume("locked", "RO");
    // A file where the folder would go: no permission tricks needed, and root cannot bypass it.
    QFile blocker(temp.filePath("locked/VIDEO"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScanResult result = ScanVolumes({locked}, PspFirmware::V3OrLater, ScanMoment::Opening);
    EXPECT_EQ(result.entries, QStringList{temp.filePath("locked/VIDEO")});
    EXPECT_EQ(result.pspFolder, temp.filePath("locked/VIDEO")) << "a copy into it says what is wrong";
}

// An empty list gives no rows, a selection of -1 and no folder, even at opening.
TEST_F(PspScanTest, NoVolumes) {
    const ScanResult result = ScanVolumes({}, PspFirmware::V3OrLater, ScanMoment::Opening);
    EXPECT_TRUE(result.entries.isEmpty());
    EXPECT_EQ(result.selected, -1);
    EXPECT_TRUE(result.pspFolder.isEmpty());
}

// At opening, a source folder that does not exist adds a second sentence naming it; an existing
// folder such as temp.path() gets only the first sentence. The texts are compared verbatim, spaces
// and line breaks included.
TEST_F(PspScanTest, OpeningMessageNamesAMissingComputerFolder) {
    const QString missing = temp.filePath("gone/");
    EXPECT_EQ(
        NoPspMessage(ScanMoment::Opening, missing),
        QStringLiteral("Please confirm you have connected PSP successfully. \nAnd Video Folder %1 is not "
                       "invalid.\nPlease select a valid source folder.")
            .arg(missing));
    EXPECT_EQ(NoPspMessage(ScanMoment::Opening, temp.path()),
              QStringLiteral("Please confirm you have connected PSP successfully."));
}

} // namespace
