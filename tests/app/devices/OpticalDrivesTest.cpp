// Finding the optical drives and their discs' labels in a folder laid out like /sys/block, /dev
// and /proc/mounts.
#include "OpticalDrives.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvc::devices;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An image with nothing but a primary volume descriptor carrying label.
QByteArray IsoWithLabel(const QByteArray& label) {
    QByteArray image(17 * 2048, '\0');
    image[16 * 2048] = 1;
    image.replace(16 * 2048 + 1, 5, "CD001");
    image.replace(16 * 2048 + 40, 32, label.leftJustified(32, ' '));
    return image;
}

TEST(OpticalDrives, DrivesWithAndWithoutDiscs) {
    QTemporaryDir root;
    const QString r = root.path() + "/";
    // sr0: a mounted disc with an ISO label (the mount point has a blank, escaped as the kernel does).
    WriteFile(r + "sys/block/sr0/size", "8000000\n");
    WriteFile(r + "sys/block/sr0/device/type", "5\n");
    WriteFile(r + "dev/sr0", IsoWithLabel("MY_MOVIE"));
    // sr1: empty drive.
    WriteFile(r + "sys/block/sr1/size", "0\n");
    // sr2: a disc not mounted, its label only from udev's by-label link.
    WriteFile(r + "sys/block/sr2/size", "100\n");
    WriteFile(r + "dev/sr2", QByteArray(100, 'x'));
    QDir().mkpath(r + "dev/disk/by-label");
    ASSERT_TRUE(QFile::link("../../sr2", r + "dev/disk/by-label/HOLIDAY\\x202020"));
    // A hard disk and a ROM drive under another name.
    WriteFile(r + "sys/block/sda/size", "999\n");
    WriteFile(r + "sys/block/sda/device/type", "0\n");
    WriteFile(r + "sys/block/scd9/size", "0\n");
    WriteFile(r + "sys/block/scd9/device/type", "5\n");
    WriteFile(r + "proc/mounts",
              "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/user/MY\\040MOVIE iso9660 ro 0 0\n");

    const std::vector<OpticalDrive> drives = ListOpticalDrives(r);
    ASSERT_EQ(drives.size(), 4u);
    struct Expected {
        const char* device;
        bool hasDisc;
        const char* labelText;
        QString openPath;
    };
    const Expected expected[] = {
        {"/dev/scd9", false, "[No Disc]", "/dev/scd9"},
        {"/dev/sr0", true, "MY_MOVIE", r + "media/user/MY MOVIE"},
        {"/dev/sr1", false, "[No Disc]", "/dev/sr1"},
        {"/dev/sr2", true, "HOLIDAY 2020", "/dev/sr2"},
    };
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        EXPECT_EQ(drives[i].device.toStdString(), expected[i].device);
        EXPECT_EQ(drives[i].hasDisc, expected[i].hasDisc);
        EXPECT_EQ(drives[i].LabelText().toStdString(), expected[i].labelText);
        EXPECT_EQ(drives[i].OpenPath(), expected[i].openPath);
    }
}

TEST(OpticalDrives, NoDrivesAndUnreadableImages) {
    QTemporaryDir root;
    EXPECT_TRUE(ListOpticalDrives(root.path()).empty());
    const QString image = root.filePath("image.iso");
    WriteFile(image, QByteArray(17 * 2048, '\0')); // no descriptor
    EXPECT_EQ(IsoVolumeLabel(image), QString());
    EXPECT_EQ(IsoVolumeLabel(root.filePath("missing.iso")), QString());
    WriteFile(image, IsoWithLabel("KVC_MENU  "));
    EXPECT_EQ(IsoVolumeLabel(image), QString("KVC_MENU"));
}

} // namespace
