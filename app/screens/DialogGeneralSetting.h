#pragma once
// "General Setting": the output folder, the player and conversion options, the encoder threads,
// the deinterlace choice and the start screen. Opens on g_settings; "Save" writes the controls back into
// g_settings and accepts (Settings.ini follows when the application saves its settings), "Cancel" changes
// nothing.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CDialogGeneralSetting : public QDialog {
    Q_OBJECT
public:
    explicit CDialogGeneralSetting(QWidget* parent = nullptr);

    // The "..." button: the folder chooser; a picked folder replaces the field's text.
    void ChooseFolder();
    // The "Save" button.
    void Save();

private:
    QLineEdit* m_folder;
    QCheckBox* m_fastForward;
    QCheckBox* m_shutdown;
    QCheckBox* m_preview;
    QComboBox* m_threads;
    QComboBox* m_deinterlace;
    QRadioButton* m_dvdPlayer;
    QRadioButton* m_listDialog;
};
