/*
 * Measures a run's progress from the title time and the process clock, and formats the progress
 * window's line.
 */
#include "RecordingProgress.h"

#include <algorithm>

namespace kvc::engine {

namespace {

QString Hms(double seconds) {
    // Negative times show as 00:00:00; 3725 seconds gives 01:02:05.
    const int s = seconds > 0.0 ? static_cast<int>(seconds) : 0;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

RecordingProgress MeasureRecording(const ConversionRun& run, int32_t nowSeconds, int64_t nowTicks) {
    RecordingProgress progress;
    const double length = run.range.durationSeconds.load();
    progress.fraction =
        length > 0 ? std::clamp((nowSeconds - run.range.startSeconds.load()) / length, 0.0, 1.0) : 0.0;
    // The tick counts are milliseconds, as ProcessTicks gives them, hence the division by 1000.
    progress.elapsed = (nowTicks - run.startTicks.load()) / 1000.0;
    // Extrapolated from the share done: 120 s elapsed at fraction 0.25 gives 480 s.
    progress.total = progress.fraction > 0.0 ? progress.elapsed / progress.fraction : 0.0;
    QString text = QStringLiteral("Total time: %1; ").arg(Hms(progress.total));
    text = QStringLiteral("%1Elapsed Time: %2; ").arg(text, Hms(progress.elapsed));
    // The text already ends in "; ", so the line carries two spaces before "Finished".
    progress.text =
        QString::asprintf("%s Finished %.2f%%;", text.toUtf8().constData(), progress.fraction * 100.0);
    return progress;
}

} // namespace kvc::engine
