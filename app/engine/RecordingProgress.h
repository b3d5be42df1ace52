#pragma once
// How far a recording has come, as both screens show it: the share of the range done, the time
// spent, the estimated total and the progress line of the progress window.
#include "ConversionRun.h"

#include <QString>

#include <cstdint>

namespace kvc::engine {

struct RecordingProgress {
    double fraction = 0.0; // 0..1 of the run's range
    double elapsed = 0.0;  // seconds since the run started
    double total = 0.0;    // estimated seconds for the whole range; 0 until some of it is done
    QString text;          // "Total time: ...; Elapsed Time: ...;  Finished ..%;"
    int Percent() const { return static_cast<int>(fraction * 100.0 + 0.5); }
};

// The progress of run when the title plays at nowSeconds and the process clock reads nowTicks.
RecordingProgress MeasureRecording(const ConversionRun& run, int32_t nowSeconds, int64_t nowTicks);

// The screens refresh the progress only every few seconds of title time, so the text is
// readable and the estimate does not flicker.
constexpr int kProgressStepSeconds = 5;

} // namespace kvc::engine
