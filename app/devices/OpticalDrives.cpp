/*
 * Finds CD/DVD drives by walking sys/block under a root path and fills in the label and mount
 * point of each drive that holds a disc. The label comes from the ISO 9660 primary volume
 * descriptor on the device, or failing that from the udev by-label links. The mount point comes
 * from proc/mounts under the same root. Because every path is built under root, the whole scan can
 * run against a prepared directory tree, and the mount point is then placed under that root as
 * well.
 */
#include "OpticalDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvc::devices {

namespace {

// Sector 16 of 2048-byte sectors, where ISO 9660 keeps its first volume descriptor.
constexpr qint64 kPrimaryDescriptorOffset = 16 * 2048;
constexpr int kVolumeIdOffset = 40;
constexpr int kVolumeIdLength = 32;
constexpr char kScsiRomType = '5'; // a CD/DVD drive in /sys/block/<name>/device/type

QString ReadFirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first line is read, trimmed; a file that cannot be opened gives an empty string.
    return QString::fromLatin1(file.readLine()).trimmed();
}

// Undoes udev's escapes in /dev/disk/by-label names ("\x20" for a blank).
QString UnescapeUdev(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Needs four characters starting at i; an escape whose two characters are not hex is
        // copied unchanged. For example, "My\x20Disc" becomes "My Disc".
        if (name[i] == QLatin1Char('\\') && i + 3 < name.size() && name[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const int code = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// Mount points of device in a /proc/mounts file; the octal escapes ("\040") undone.
QString MountPointOf(const QString& mountsFile, const QString& device) {
    QFile file(mountsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        // Fields are split on single blanks, so a blank inside a mount point appears there as an
        // octal escape.
        const QStringList fields = QString::fromLocal8Bit(file.readLine()).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields[0] != device)
            continue;
        QString point = fields[1];
        for (qsizetype at = point.indexOf(QLatin1Char('\\')); at >= 0 && at + 3 < point.size();
             at = point.indexOf(QLatin1Char('\\'), at + 1))
            point.replace(at, 4, QChar(point.mid(at + 1, 3).toInt(nullptr, 8)));
        return point;
    }
    return {};
}

QString ByLabelOf(const QString& root, const QString& name) {
    const QDir labels(root + QStringLiteral("dev/disk/by-label"));
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // A by-label link points at the device node, so the file name of its target is the block
        // name, such as "sr0".
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == name)
            return UnescapeUdev(link.fileName());
    }
    return {};
}

} // namespace

QString OpticalDrive::LabelText() const {
    return label.isEmpty() ? QStringLiteral("[No Disc]") : label;
}

QString OpticalDrive::OpenPath() const {
    return mountPoint.isEmpty() ? device : mountPoint;
}

QString IsoVolumeLabel(const QString& imageOrDevice) {
    QFile file(imageOrDevice);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kPrimaryDescriptorOffset))
        return {};
    // Reads up to the end of the volume identifier field: 72 bytes.
    const QByteArray descriptor = file.read(kVolumeIdOffset + kVolumeIdLength);
    // Type 1 and "CD001": a primary volume descriptor.
    if (descriptor.size() < kVolumeIdOffset + kVolumeIdLength || descriptor[0] != 1 ||
        descriptor.mid(1, 5) != "CD001")
        return {};
    // Latin-1 maps every byte to one character; trimmed() drops the blank padding of the 32-byte
    // field.
    return QString::fromLatin1(descriptor.mid(kVolumeIdOffset, kVolumeIdLength)).trimmed();
}

std::vector<OpticalDrive> ListOpticalDrives(const QString& root) {
    // Made to end with '/', so the paths below can be built by appending.
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    std::vector<OpticalDrive> drives;
    const QDir blocks(base + QStringLiteral("sys/block"));
    const QStringList names =
        blocks.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString type = ReadFirstLine(blocks.filePath(name + QStringLiteral("/device/type")));
        // A name starting with "sr" is taken even when its type file is missing or holds another
        // value.
        if (!name.startsWith(QStringLiteral("sr")) && type != QLatin1Char(kScsiRomType))
            continue;
        OpticalDrive drive;
        drive.device = QStringLiteral("/dev/") + name;
        // Any positive size counts as a disc in the drive.
        drive.hasDisc = ReadFirstLine(blocks.filePath(name + QStringLiteral("/size"))).toLongLong() > 0;
        if (drive.hasDisc) {
            drive.label = IsoVolumeLabel(base + QStringLiteral("dev/") + name);
            if (drive.label.isEmpty())
                drive.label = ByLabelOf(base, name);
            drive.mountPoint = MountPointOf(base + QStringLiteral("proc/mounts"), drive.device);
            // Under a root other than "/", the mount point read from that root's proc/mounts is
            // placed under the root too: root "/tmp/t/" and "/media/x" give "/tmp/t/media/x".
            if (!drive.mountPoint.isEmpty() && base != QStringLiteral("/"))
                drive.mountPoint = base + drive.mountPoint.mid(1);
        }
        drives.push_back(drive);
    }
    return drives;
}

} // namespace kvc::devices
