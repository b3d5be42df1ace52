#pragma once
// One progress bar per title on standard error: percent, elapsed and estimated total time. On
// a terminal the bar is redrawn in place; otherwise each update is a line of its own.
#include <QElapsedTimer>
#include <QString>

namespace kvc::cli {

// The bar's text for fraction 0..1 (without line ends), e.g.
// "Title 1 [##########----------]  50.0%  elapsed 00:00:10  total 00:00:20".
QString ProgressLine(int titleNumber, double fraction, double elapsedSeconds, double totalSeconds);

class ProgressBar {
public:
    explicit ProgressBar(bool interactive);
    void Update(int titleNumber, double fraction, double elapsedSeconds, double totalSeconds);
    void Status(const QString& text); // a line of its own ("Remuxing ..."), ending the bar
    void Finish();                    // ends the bar's line, if one is open
    // The title's recording ended: its bar shows 100 % with the time it took, as updates come
    // only every few seconds of the title and the last one falls short of its end.
    void Complete();

private:
    bool interactive_;
    bool open_ = false;
    int lastTitle_ = -1; // the title of the last update, until it is completed
    double lastElapsed_ = 0.0;
    QElapsedTimer sinceUpdate_;
};

} // namespace kvc::cli
