#pragma once
// One progress bar per title on standard error: percent, elapsed and estimated total time. On
// a terminal the bar is redrawn in place; otherwise each update is a line of its own.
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

private:
    bool interactive_;
    bool open_ = false;
};

} // namespace kvc::cli
