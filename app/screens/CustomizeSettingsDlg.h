#pragma once
// "Settings": the parameter choices of the current profile (preset, codecs, qualities, size, frame
// rate, aspect, TV mode, sample rate, channels, volume) and, for the tagged audio profile, the tag
// texts. The dialog works on its own copy; "OK" hands the choices to g_profileCatalogue and the
// tags to g_settings and accepts, "Cancel" and closing change nothing. Callers refresh their own
// controls after OK.
#include "ProfileCustomization.h"

#include <QDialog>

#include <map>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;

class CCustomizeSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCustomizeSettingsDlg(QWidget* parent = nullptr);

    // The working copy the controls stand for (what OK would apply).
    const kvc::ProfileCustomization& Working() const { return m_working; }

    // The "Default" and "OK" buttons.
    void RestoreDefaults();
    void Apply();

private:
    const kvc::AVOutputProfile* Profile() const;
    void Arrange();
    void Fill();
    void ShowRows();
    void ShowVolume();
    void PickChoice(kvc::ProfileParam which, int row);
    void PickPreset(int row);
    QComboBox* AddList(const char* name, const QString& tip);

    int m_profileIndex = -1;
    kvc::ProfileCustomization m_working;
    QComboBox* m_presets;
    std::map<kvc::ProfileParam, QComboBox*> m_lists;
    QSlider* m_volume;
    QLabel* m_volumeText;
    QLineEdit* m_author;
    QLineEdit* m_album;
    QLineEdit* m_year;
    QLineEdit* m_comment;
    QLineEdit* m_track;
    QComboBox* m_genre;
    QGridLayout* m_grid;
};
