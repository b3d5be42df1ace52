// Telling removable devices from fixed ones through the kernel's block attributes (a folder laid
// out like /sys/class/block), and the seam that presents folders as removable volumes.
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::devices;

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(VolumesTest, RemovableDisksAndTheirPartitions) {
    QTemporaryDir sys;
    // As the kernel lays it out: the devices under their disks, links to them in class/block.
    const QString devices = sys.filePath("devices");
    WriteFile(devices + "/sdb/removable", "1\n");
    WriteFile(devices + "/sdb/sdb1/partition", "1\n");
    WriteFile(devices + "/sda/removable", "0\n");
    WriteFile(devices + "/sda/sda2/partition", "2\n");
    WriteFile(devices + "/mmcblk0/removable", "1\n");
    const QString block = sys.filePath("class");
    QDir().mkpath(block);
    for (const char* link : {"sdb/sdb1", "sdb", "sda/sda2", "sda", "mmcblk0"})
        ASSERT_TRUE(
            QFile::link(devices + "/" + link, block + "/" + QFileInfo(QString::fromLatin1(link)).fileName()));

    const SystemVolumes volumes(block);
    const struct {
        const char* device;
        bool removable;
    } cases[] = {
        {"/dev/sdb", true},  {"/dev/sdb1", true},  {"/dev/mmcblk0", true},
        {"/dev/sda", false}, {"/dev/sda2", false}, {"/dev/sdz9", false}, // unknown to the kernel
        {"tmpfs", false},    {"", false},                                // not a device node at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumes.IsRemovableDevice(QString::fromLatin1(c.device)), c.removable) << c.device;
}

TEST(VolumesTest, FakeVolumesAreListedInMountOrderAndAnswerForPathsInside) {
    FakeVolumes volumes;
    volumes.Add(QStringLiteral("/tmp/x/psp2/"), QStringLiteral("TWO"), 2000, 500);
    volumes.Add(QStringLiteral("/tmp/x/psp1"), QStringLiteral("ONE"), 1000, 100);
    const auto listed = volumes.RemovableVolumes();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].root, QStringLiteral("/tmp/x/psp1"));
    EXPECT_EQ(listed[1].root, QStringLiteral("/tmp/x/psp2"));
    EXPECT_EQ(listed[1].name, QStringLiteral("TWO"));

    EXPECT_EQ(volumes.SpaceOf(QStringLiteral("/tmp/x/psp2/VIDEO"))->free, 500u);
    EXPECT_EQ(volumes.SpaceOf(QStringLiteral("/tmp/x/psp1"))->capacity, 1000u);
    EXPECT_FALSE(volumes.SpaceOf(QStringLiteral("/tmp/x/psp10/VIDEO"))) << "a name that merely starts alike";
    volumes.Remove(QStringLiteral("/tmp/x/psp1"));
    EXPECT_EQ(volumes.RemovableVolumes().size(), 1u);
    EXPECT_FALSE(volumes.SpaceOf(QStringLiteral("/tmp/x/psp1/VIDEO")));
}

} // namespace
