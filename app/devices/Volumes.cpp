/*
 * Finds the mounted file systems of removable devices by matching each QStorageInfo volume's
 * device against the removable attribute in a sysfs block folder. FakeVolumes offers plain
 * folders, with fixed figures, through the same VolumeSource interface. Both sources return their
 * volumes sorted by root, so the list order stays stable between scans. SpaceOf asks the real file
 * system in the system source and the stored figures in the fake one.
 */
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace kvc::devices {
namespace {

// True when the cleaned path is root itself or lies below it; appending "/" keeps "/media/psp2"
// from counting as under "/media/psp".
bool IsUnder(const QString& path, const QString& root) {
    const QString clean = QDir::cleanPath(path);
    return clean == root ||
           clean.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

QString ReadAttribute(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // trimmed drops the newline an attribute file ends with, so "1\n" compares equal to "1"; an
    // unreadable file gives an empty text, which never equals "1".
    return QString::fromLatin1(f.readAll()).trimmed();
}

} // namespace

SystemVolumes::SystemVolumes(QString sysBlockFolder) : m_sysBlock(std::move(sysBlockFolder)) {}

bool SystemVolumes::IsRemovableDevice(const QString& deviceNode) const {
    if (!deviceNode.startsWith(QStringLiteral("/dev/")))
        return false;
    // /dev/disk/by-label/... and other links lead to the kernel's own name.
    const QString canonical = QFileInfo(deviceNode).canonicalFilePath();
    // When the node cannot be resolved, its own file name is used: "/dev/sdb1" gives "sdb1".
    const QString device = QFileInfo(canonical.isEmpty() ? deviceNode : canonical).fileName();
    const QString entry = m_sysBlock + QLatin1Char('/') + device;
    if (ReadAttribute(entry + QStringLiteral("/removable")) == QStringLiteral("1"))
        return true;
    // A partition has no "removable" of its own: its disk is the folder above it.
    if (QFileInfo::exists(entry + QStringLiteral("/partition"))) {
        // The canonical path resolves the block entry's link, so its parent folder is the disk the
        // partition belongs to.
        const QString disk = QFileInfo(QFileInfo(entry).canonicalFilePath()).path();
        return ReadAttribute(disk + QStringLiteral("/removable")) == QStringLiteral("1");
    }
    return false;
}

std::vector<Volume> SystemVolumes::RemovableVolumes() const {
    std::vector<Volume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        // A device that does not start with "/dev/" (tmpfs, network mounts) is rejected by
        // IsRemovableDevice.
        if (!IsRemovableDevice(QString::fromLocal8Bit(storage.device())))
            continue;
        // Optical drives are removable too, but a disc in one is never a PSP.
        const QByteArray type = storage.fileSystemType();
        if (type == "iso9660" || type == "udf")
            continue;
        volumes.push_back({QDir::cleanPath(storage.rootPath()), storage.name()});
    }
    // Sorting by root makes the order independent of the order in which the system reports its
    // mounts.
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return volumes;
}

std::optional<SpaceFigures> SystemVolumes::SpaceOf(const QString& path) const {
    return FileSystemSpace(path);
}

std::optional<SpaceFigures> FileSystemSpace(const QString& path) {
    QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return SpaceFigures{quint64(storage.bytesTotal()), quint64(storage.bytesAvailable())};
}

void FakeVolumes::Add(const QString& folder, const QString& name, quint64 capacity, quint64 free) {
    m_entries.push_back({{QDir::cleanPath(folder), name}, {capacity, free}});
}

void FakeVolumes::Remove(const QString& folder) {
    const QString root = QDir::cleanPath(folder);
    std::erase_if(m_entries, [&](const Entry& e) { return e.volume.root == root; });
}

std::vector<Volume> FakeVolumes::RemovableVolumes() const {
    std::vector<Volume> volumes;
    for (const Entry& e : m_entries)
        volumes.push_back(e.volume);
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return volumes;
}

std::optional<SpaceFigures> FakeVolumes::SpaceOf(const QString& path) const {
    // The first added entry whose root contains the path answers, so for nested roots the result
    // depends on the order of Add calls.
    for (const Entry& e : m_entries)
        if (IsUnder(path, e.volume.root))
            return e.space;
    return std::nullopt;
}

} // namespace kvc::devices
