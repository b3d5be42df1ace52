#pragma once
// The mounted volumes of removable devices, and a seam that presents plain folders as such volumes
// (tests, screenshots).
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace kvc::devices {

struct Volume {
    QString root; // the mount point, without a trailing "/"
    QString name; // the volume's label; empty when it has none
};

struct SpaceFigures {
    quint64 capacity = 0;
    quint64 free = 0;
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The mounted removable volumes, in a stable order (by mount point).
    virtual std::vector<Volume> RemovableVolumes() const = 0;
    // The capacity and free space of the volume that holds path; nullopt when unreadable.
    virtual std::optional<SpaceFigures> SpaceOf(const QString& path) const = 0;
};

// The system's volumes: mounted file systems whose block device (or, for a partition, its disk)
// says "1" in /sys/class/block/<device>/removable, leaving out optical discs (ISO 9660, UDF).
class SystemVolumes : public VolumeSource {
public:
    // sysBlockFolder: where the block devices' attributes are read (tests give their own).
    explicit SystemVolumes(QString sysBlockFolder = QStringLiteral("/sys/class/block"));
    std::vector<Volume> RemovableVolumes() const override;
    std::optional<SpaceFigures> SpaceOf(const QString& path) const override;
    // Whether the device node (e.g. "/dev/sdb1") belongs to a removable disk.
    bool IsRemovableDevice(const QString& deviceNode) const;

private:
    QString m_sysBlock;
};

// Plain folders presented as removable volumes with the given names and figures.
class FakeVolumes : public VolumeSource {
public:
    struct Entry {
        Volume volume;
        SpaceFigures space;
    };
    void Add(const QString& folder, const QString& name, quint64 capacity, quint64 free);
    // Drops the volume mounted at folder, as an unplugged device would vanish.
    void Remove(const QString& folder);
    std::vector<Volume> RemovableVolumes() const override;
    std::optional<SpaceFigures> SpaceOf(const QString& path) const override;

private:
    std::vector<Entry> m_entries;
};

// The figures of the real file system that holds path (through QStorageInfo).
std::optional<SpaceFigures> FileSystemSpace(const QString& path);

} // namespace kvc::devices
