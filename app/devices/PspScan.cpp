/*
 * Builds the "PSP Folder:" drop-down from a list of removable volumes. The firmware picks which
 * folder counts as a volume's video folder. ScanVolumes then decides, for each volume, whether its
 * row shows that folder or the volume's label, and which row is selected; at opening it also
 * creates missing video folders. NoPspMessage gives the text shown when no row could be selected.
 */
#include "PspScan.h"

#include <QDir>
#include <QFileInfo>

namespace kvc::devices {

QString VideoFolderOf(PspFirmware firmware) {
    return firmware == PspFirmware::V3OrLater ? QStringLiteral("VIDEO") : QStringLiteral("MP_ROOT/100MNV01");
}

QString VolumeLabel(const Volume& volume) {
    if (volume.name.isEmpty())
        return volume.root;
    return QStringLiteral("%1 (%2)").arg(volume.root, volume.name);
}

ScanResult ScanVolumes(const std::vector<Volume>& volumes, PspFirmware firmware, ScanMoment moment) {
    ScanResult result;
    // Holds the row of the last volume whose folder existed before this scan, so a later hit
    // overrides an earlier one: with folders on volumes 0 and 2, row 2 is selected.
    int lastExisting = -1;
    for (const Volume& volume : volumes) {
        const QString folder = QDir(volume.root).filePath(VideoFolderOf(firmware));
        const bool existed = QFileInfo(folder).isDir();
        if (existed)
            lastExisting = int(result.entries.size());
        if (moment == ScanMoment::Opening) {
            // The entry points at the folder even when it cannot be made; copying then says why.
            if (!existed)
                QDir().mkpath(folder);
            result.entries << folder;
        } else {
            result.entries << (existed ? folder : VolumeLabel(volume));
        }
    }
    result.selected = lastExisting;
    // At opening, when no folder existed beforehand, row 0 is chosen even if mkpath failed there.
    if (result.selected < 0 && moment == ScanMoment::Opening && !result.entries.isEmpty())
        result.selected = 0;
    if (result.selected >= 0)
        result.pspFolder = result.entries.at(result.selected);
    return result;
}

QString NoPspMessage(ScanMoment moment, const QString& computerFolder) {
    const QString sentence = QStringLiteral("Please confirm you have connected PSP successfully.");
    if (moment == ScanMoment::Opening && !QFileInfo(computerFolder).isDir())
        return QStringLiteral(
                   "%1 \nAnd Video Folder %2 is not invalid.\nPlease select a valid source folder.")
            .arg(sentence, computerFolder);
    return sentence;
}

} // namespace kvc::devices
