#pragma once
// "PSP File Manager": copies converted videos and their thumbnails between a folder on the
// computer and the video folder of a PSP mounted as a removable volume, each side shown as a
// folder tree over a file list, with the PSP's capacity, used and free space.
#include "PspScan.h"

#include <QDialog>

#include <memory>

class CDriveInfo;
class CFolderPane;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFileBrowserDlg : public QDialog {
    Q_OBJECT
public:
    // computerFolder: where downloads go and what the left side shows first. volumes: where the
    // removable volumes come from (the system's unless a test or screenshot gives its own).
    explicit CFileBrowserDlg(const QString& computerFolder, QWidget* parent = nullptr,
                             std::shared_ptr<kvc::devices::VolumeSource> volumes =
                                 std::make_shared<kvc::devices::SystemVolumes>());
    ~CFileBrowserDlg() override;

    QString ComputerFolder() const { return m_computerFolder; }
    // The video folder on the chosen PSP; empty when none is usable.
    QString PspFolder() const { return m_pspFolder; }
    kvc::devices::PspFirmware Firmware() const;
    void SetFirmware(kvc::devices::PspFirmware firmware);

    // "Detect PSP connection": scans the volumes again.
    void DetectPsp();
    // Copies the files selected on the left into the PSP folder, or those selected on the right
    // into the computer folder; beeps when nothing can be copied.
    void Upload();
    void Download();
    // The folder shown on the left ("Video folder:"), as the folder chooser sets it.
    void ShowVideoFolder(const QString& folder);

protected:
    void done(int result) override;

private:
    void Scan(kvc::devices::ScanMoment moment);
    void ChoosePspRow(int row);
    void ShowPspFolder();
    void ChooseVideoFolder();
    void Copy(const QStringList& files, const QString& target, bool toPsp);
    void SavePlacement();

    std::shared_ptr<kvc::devices::VolumeSource> m_volumes;
    QString m_computerFolder;
    QString m_pspFolder;
    std::vector<kvc::devices::Volume> m_scanned;
    QLineEdit* m_videoFolder = nullptr;
    QRadioButton* m_v3 = nullptr;
    QRadioButton* m_pre3 = nullptr;
    QComboBox* m_pspFolders = nullptr;
    CDriveInfo* m_driveInfo = nullptr;
    CFolderPane* m_computer = nullptr;
    CFolderPane* m_psp = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_download = nullptr;
};
