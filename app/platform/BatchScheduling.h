#pragma once

namespace kvc {

// Marks the calling thread as batch work, and with it every thread it starts from now on (they
// inherit the policy): a conversion's own threads, the encoder's and the video encoder's library
// threads. Batch threads keep their full share of the processor but do not preempt a running
// thread when they wake, so the encoder's threads, which wake each other for every row of every
// picture, run their time slices out instead of trading places, and the processors idle less.
// Threads of the desktop and of other programs still preempt them as before. False when the
// system refuses; the thread then stays as it was.
bool RunAsBatchWork();

} // namespace kvc
