/*
 * Renders a per-title progress bar on standard error and remembers the last title and its elapsed
 * time so the bar can be closed out at 100 %. Update draws the line: on a terminal it redraws in
 * place after a carriage return, otherwise it prints a full line. Status and Finish end an open
 * in-place line before other text. Complete replays the last update with its elapsed time extended
 * by the wall time since then.
 */
#include "ProgressBar.h"

#include "CliSetup.h"

#include <algorithm>
#include <cmath>

namespace kvc::cli {

namespace {

constexpr int kBarWidth = 30;

QString Hms(double seconds) {
    // Negative, NaN or infinite seconds show as 00:00:00, and fractions are cut: 3725.9 becomes
    // 01:02:05.
    const int s = std::isfinite(seconds) && seconds > 0.0 ? static_cast<int>(seconds) : 0;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

QString ProgressLine(int titleNumber, double fraction, double elapsedSeconds, double totalSeconds) {
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Truncated, so a cell fills only when it is complete: fraction 0.5 gives 15 of the 30 cells
    // as '#'.
    const int filled = static_cast<int>(f * kBarWidth);
    const QString bar = QString(filled, u'#') + QString(kBarWidth - filled, u'-');
    return QStringLiteral("Title %1 [%2] %3%  elapsed %4  total %5")
        .arg(titleNumber)
        .arg(bar)
        .arg(f * 100.0, 5, 'f', 1)
        .arg(Hms(elapsedSeconds), totalSeconds > 0.0 ? Hms(totalSeconds) : QStringLiteral("--:--:--"));
}

ProgressBar::ProgressBar(bool interactive) : interactive_(interactive) {}

void ProgressBar::Update(int titleNumber, double fraction, double elapsedSeconds, double totalSeconds) {
    lastTitle_ = titleNumber;
    lastElapsed_ = elapsedSeconds;
    sinceUpdate_.start();
    const QString line = ProgressLine(titleNumber, fraction, elapsedSeconds, totalSeconds);
    if (interactive_) {
        Err(u'\r' + line);
        open_ = true;
    } else {
        Err(line + u'\n');
    }
}

void ProgressBar::Status(const QString& text) {
    Finish();
    Err(text + u'\n');
}

void ProgressBar::Complete() {
    if (lastTitle_ < 0)
        return;
    // The timer was restarted by the last Update, so this adds the time since that update to its
    // elapsed value.
    const double elapsed = lastElapsed_ + sinceUpdate_.elapsed() / 1000.0;
    Update(lastTitle_, 1.0, elapsed, elapsed);
    lastTitle_ = -1;
}

void ProgressBar::Finish() {
    if (open_)
        Err(QStringLiteral("\n"));
    open_ = false;
}

} // namespace kvc::cli
