#pragma once
// The large crop dialog of the title list: plays the row's title in its own video frame, shows
// the crop frame over it, moves the frame's four lines with eight buttons and returns the
// rectangle the user chose. OK and Cancel wait while the title search runs.
#include "PlayerLink.h"

#include <QDialog>

class CDialogVideoFrame;
class QLabel;
class QPushButton;
class QSlider;
enum class CropEdit;

class CDialogEditInputsize : public QDialog {
    Q_OBJECT
public:
    // crop: the row's rectangle (x, y, width, height in source pixels); all zeros for none.
    CDialogEditInputsize(const QString& source, int title, const CropRect& crop, QWidget* parent = nullptr);
    ~CDialogEditInputsize() override;

    // After OK: the chosen rectangle.
    CropRect Crop() const { return m_crop; }
    // The video frame and its player.
    const CDialogVideoFrame& Frame() const { return *m_player; }
    // One move of the frame's lines (the eight buttons and Reset).
    void Edit(CropEdit edit);
    // Samples pictures across the title and frames the picture inside its black bars; tells the
    // user when there are none or no picture could be read.
    void DetectBars();

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartPlayer();
    void SearchEnded(bool found);
    void TimeChanged(double seconds);
    void UpdateControls();
    void StopPlayback();

    QString m_source;
    int m_title = 0;
    CropRect m_crop;
    CDialogVideoFrame* m_player = nullptr;
    QLabel* m_aspect = nullptr;
    QLabel* m_position = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_play = nullptr;
    QList<QPushButton*> m_editButtons;
    QPushButton* m_ok = nullptr;
    bool m_dragging = false;
    bool m_detecting = false;
};
