#pragma once
// The borderless notice shown over a screen while a disc is read or a title is searched. The
// screen is disabled while it is shown; its busy bar keeps moving so the screen never looks
// frozen. One exists per process at most.
#include <QWidget>

class CLoadingDlg : public QWidget {
    Q_OBJECT
public:
    // Replaces an open notice with a new one centred over screen, and disables the screen.
    static CLoadingDlg* Open(QWidget* screen);
    // Closes the open notice and enables its screen again; nothing when none is open.
    static void Close();
    // The open notice, or null.
    static CLoadingDlg* Current();

    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit CLoadingDlg(QWidget* screen);
};
