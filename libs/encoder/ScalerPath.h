#pragma once
// The scaler's horizontal filter on x86 has two paths that give the same pixels: one that
// fetches its source pixels with AVX2 gather instructions and one without them. FFmpeg takes the
// gather path on every AVX2 processor but the oldest, yet gathers are slow on many newer ones
// (microcoded on AMD Zen, slowed by the Gather Data Sampling mitigation on Intel), where the
// other path scales a DVD picture in two thirds of the time or less. The faster one on this
// processor is measured once and kept for the rest of the process.
namespace kvc::encoder {

struct ScalerPath {
    bool measured = false;       // the processor has both paths and they were timed
    bool withoutGathers = false; // the path without gathers was kept
    double gatherMs = 0;         // the fastest picture each way, milliseconds
    double withoutGathersMs = 0;
};

// Times both paths the first time it is called and sets the process's processor flags for the
// faster one; later calls return the first answer. Call it before a scaler is made: a scaler
// picks its path when it is set up.
ScalerPath ChooseScalerPath();

} // namespace kvc::encoder
