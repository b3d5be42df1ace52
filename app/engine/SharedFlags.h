#pragma once
// The few process-wide flags that the screens, the player core, the batch driver and the capture
// callbacks all consult. Everything else of a conversion belongs to its job (ConversionJob.h) or
// to the run in progress (ConversionRun.h).
#include <atomic>

class CDvdMpcCore;

// The live player core; set and cleared by the core itself, nullptr when none exists.
extern CDvdMpcCore* g_pDvdCore;
// A run records; written by the run's starters and its stop, read by the capture callbacks.
extern std::atomic<int> g_bRecording;
// A fast forward or a title search runs; written by the title search and the screens, which
// then ignore their play, pause, chapter and menu commands.
extern std::atomic<int> g_bFastForwarding;
// A position slider is being dragged; written by the player screen.
extern std::atomic<int> g_bSeekDragging;
// A title list batch runs; written by the batch driver.
extern std::atomic<int> g_bBatchRip;
// The title number the title list plays or rips; written by the batch driver.
extern std::atomic<int> g_nSearchTitle;
