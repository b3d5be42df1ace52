#pragma once
// Where a PSP keeps its videos and which removable volume the file manager shows.
#include "Volumes.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kvc::devices {

// The firmware generation decides the video folder: "VIDEO" from 3.0 on, "MP_ROOT/100MNV01" before.
enum class PspFirmware { V3OrLater, Pre3 };

QString VideoFolderOf(PspFirmware firmware);

// "<mount point> (<volume name>)", or the mount point alone when the volume has no name.
QString VolumeLabel(const Volume& volume);

enum class ScanMoment {
    Opening, // creates missing video folders and falls back to the first volume
    Rescan   // creates nothing; selects only a volume whose video folder exists
};

struct ScanResult {
    QStringList entries; // one per volume: its video folder, or its label when that is missing
    int selected = -1;   // the row to select, -1 for none
    QString pspFolder;   // the selected row's text; empty when no PSP is usable
};

// Lists the volumes for the "PSP Folder:" drop-down. The selection is the last volume whose video
// folder existed before the scan; at opening, without one, the first volume (its folder just made).
ScanResult ScanVolumes(const std::vector<Volume>& volumes, PspFirmware firmware, ScanMoment moment);

// The message shown when the scan found no usable PSP. At opening a missing computer folder is
// named as well.
QString NoPspMessage(ScanMoment moment, const QString& computerFolder);

} // namespace kvc::devices
