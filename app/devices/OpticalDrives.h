#pragma once
// The optical drives of this machine (/dev/sr0 and the like, as /sys/block lists them), each
// with the label of the disc in it, for the player's drive menu.
#include <QString>

#include <vector>

namespace kvc::devices {

struct OpticalDrive {
    QString device;     // the device node, e.g. "/dev/sr0"
    QString label;      // the disc's volume label; empty without a disc or without a label
    QString mountPoint; // where the disc is mounted; empty when it is not
    bool hasDisc = false;
    // The menu's text for the drive: its label, or "[No Disc]" when it has none.
    QString LabelText() const;
    // What the player opens: the mounted folder, else the device itself (libdvdread reads both).
    QString OpenPath() const;
};

// The drives found under root ("/" on a real system; tests give a folder with sys/block, dev
// and proc/mounts of their own), in the order of their names.
std::vector<OpticalDrive> ListOpticalDrives(const QString& root = QStringLiteral("/"));

// The volume identifier of an ISO 9660 image or disc device (the primary volume descriptor's
// 32 characters, trailing blanks cut); empty when the file cannot be read or holds none.
QString IsoVolumeLabel(const QString& imageOrDevice);

} // namespace kvc::devices
