#pragma once
// "Ouput Setting": what the next conversion produces. The profile (the picker field), its preset
// and parameters (the preset list and the customization dialog), the output folder, the aspect
// handling and the player screen's output file name. A profile, preset or customization chosen
// here reaches g_profileCatalogue at once and stays after Cancel; "OK" stores the aspect, the file
// name (SetPlayerOutputName: playerOutputName and playerOutputPath), the folder and the
// "before ripper" choice into g_settings and accepts.
#include <QDialog>

#include <functional>

class COXBrowseDirEditKV;
class COXComboBoxKV;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDialogOutputSetting : public QDialog {
    Q_OBJECT
public:
    // Mode 1: opened right before a conversion (shows "Display Output Setting Dialog before
    // ripper"); mode 0: opened on the user's request (the box is hidden but still stored).
    explicit CDialogOutputSetting(int mode, QWidget* parent = nullptr);

    int Mode() const { return m_mode; }

    // Opens the customization dialog; after its OK the preset list is filled again. Runs on the
    // "..." button beside "Profile Setting:" and when the TV-out profile is chosen in the picker.
    // Tests and screenshots replace the modal run (the function gets the dialog, shows it and
    // returns its result).
    void Customize();
    using ModalRunner = std::function<int(QDialog& dialog)>;
    static void SetModalRunner(ModalRunner runner);

    // The "..." button beside "Output Folder:": creates the folder when nothing exists at its path,
    // then opens it in the file manager.
    void OpenFolder();
    // Replaces the file manager (tests); returns the success to log.
    using FolderOpener = std::function<bool(const QString& folder)>;
    static void SetFolderOpener(FolderOpener opener);

    // The "OK" button.
    void Store();

signals:
    // A profile was chosen in the picker (the host refreshes what depends on it).
    void profileChanged();

private:
    void FillPresets();
    void PickPreset(int row);
    void ProfileChosen();

    int m_mode;
    COXComboBoxKV* m_profile;
    QComboBox* m_presets;
    COXBrowseDirEditKV* m_folder;
    QComboBox* m_aspect;
    QLineEdit* m_fileName;
    QCheckBox* m_beforeRipper;
};
