#pragma once
// Ends the application in order when the desktop session or a terminal asks it to (SIGTERM at
// logout, SIGHUP, Ctrl-C as SIGINT): the request arrives as a Qt signal on the GUI thread, where
// the controller can save the settings and stop the logger as after a closed window.
#include <QObject>

class QSocketNotifier;

namespace kvc {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kvc
