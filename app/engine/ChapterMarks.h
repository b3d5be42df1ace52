#pragma once
// The disc's chapter points as marks of a converted file: moved from the disc's title time to the
// pictures' clock, kept where they fall inside the run's range and shifted to its start.
#include "ConversionJob.h"
#include "ConversionRun.h"
#include "EncoderApi.h"

#include <cstdint>
#include <vector>

namespace kvc::engine {

// Clock milliseconds from the title's first picture of a time in seconds of title time; by the
// rule of ClockTimeOfTitleTime a PAL picture height keeps it, any other counts NTSC.
int64_t ClockMsOfTitleSeconds(double titleSeconds, uint32_t pictureHeight);

// Gives the job a title's chapter starts and length, both in seconds of title time, on the
// pictures' clock.
void SetJobChapters(ConversionJob& job, const std::vector<double>& startsSeconds, double titleSeconds,
                    uint32_t pictureHeight);

// The marks of a file that holds the clock range [startMs, endMs) of a title whose chapters
// start at chapterStartsMs (clock milliseconds from the title's first picture, ascending) and
// whose last chapter ends at titleEndMs.
// A chapter that starts before the range and runs into it is kept as the file's first chapter
// at 0; chapters outside the range are left out. A chapter the range cuts to less than a second
// is no chapter a viewer can use (a range that starts a moment before a chapter point leaves
// one), so it goes and its neighbour covers its time. Each mark ends where the next starts,
// the last at the range's end; they are named "Chapter 1", "Chapter 2", ... in the file's
// order, as a player lists them.
std::vector<encoder::ChapterMark> ChapterMarksOfRange(const std::vector<int64_t>& chapterStartsMs,
                                                      int64_t titleEndMs, int64_t startMs, int64_t endMs);

// The marks of the job's file for the run's range: from its start to its stop time, or to the
// title's end when the run goes on to it.
std::vector<encoder::ChapterMark> ChapterMarksOfRun(const ConversionJob& job, const RunRange& range);

} // namespace kvc::engine
