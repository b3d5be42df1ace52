#pragma once
// Where a title's chapters start, from its part-of-title table and its title set's program chains.
#include <dvdread/ifo_types.h>

#include <vector>

namespace kvc::discinfo {

// A time code as title time: whole seconds, and frames counted at the code's own rate (30 a
// second for NTSC, whose code counts 30 where 29.97 play, 25 for PAL).
double TitleTimeSeconds(const dvd_time_t& time);

// Start of each chapter of a title in seconds of title time, the first at 0. The title's program
// chains play one after another in the order its chapters first name them; a chapter starts
// with its program's first cell, after the cells before it in its chain (of an angle block only
// the first cell counts: the angles' cells play in place of one another). Empty when a chapter
// names a chain or program the tables do not hold.
std::vector<double> ChapterStartsOfTitle(const ttu_t& parts, const pgcit_t& chains);

} // namespace kvc::discinfo
