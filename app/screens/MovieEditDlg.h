#pragma once
// The movie editor: plays one title in its own video frame and lets the user choose the part to
// convert with a mark-in and a mark-out on a three-thumb slider, with "##:##:##" fields for the
// start, the end, the selected length and the playing position.
#include "MovieEditRules.h"

#include <QDialog>

class CDialogVideoFrame;
class CMovieEditSlider;
class QLineEdit;
class QPushButton;

class CMovieEditDlg : public QDialog {
    Q_OBJECT
public:
    // low, high: the part of the disc the row covers; start, end: its current range (seconds).
    CMovieEditDlg(const QString& source, int title, double low, double high, double start, double end,
                  QWidget* parent = nullptr);
    ~CMovieEditDlg() override;

    double Start() const { return m_range.start; }
    double End() const { return m_range.end; }
    // The video frame and its player.
    const CDialogVideoFrame& Frame() const { return *m_player; }

    // The buttons' commands.
    void MarkIn();
    void MarkOut();
    void Reset();
    void PlayOrPause();
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* TimeField(const QString& name, const QString& tip, bool editable);
    void StartPlayer();
    void SearchEnded(bool found);
    void TimeChanged(double seconds);
    void RangeChanging(uint32_t changed);
    void RangeChanged(uint32_t thumb);
    void StartFieldEdited();
    void EndFieldEdited();
    void ShowRange();
    void UpdateControls();
    void StopPlayback();

    QString m_source;
    int m_title = 0;
    kvc::disc::MovieRange m_range;
    bool m_dragging = false;
    CDialogVideoFrame* m_player = nullptr;
    CMovieEditSlider* m_slider = nullptr;
    QLineEdit* m_startField = nullptr;
    QLineEdit* m_endField = nullptr;
    QLineEdit* m_lengthField = nullptr;
    QLineEdit* m_positionField = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_markIn = nullptr;
    QPushButton* m_markOut = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_ok = nullptr;
};
