/*
 * Works out when each chapter of a title starts from libdvdread's tables. A chain's start is fixed
 * the first time a chapter names it, by adding up the lengths of the chains met before it. A
 * chapter then adds the cells that come before its program's first cell in that chain.
 */
#include "ChapterStarts.h"

#include "DiscStructure.h"

#include <map>

namespace kvc::discinfo {
namespace {

// The program chain with this 1-based number, or null when the number is out of range or the table
// has no search pointers.
const pgc_t* ChainOf(const pgcit_t& chains, int number) {
    if (number < 1 || number > chains.nr_of_pgci_srp || !chains.pgci_srp)
        return nullptr;
    return chains.pgci_srp[number - 1].pgc;
}

double CellsBefore(const pgc_t& chain, int firstCell) {
    double seconds = 0.0;
    // firstCell is 1-based, so only cells 1 to firstCell-1 are summed: a program starting at cell
    // 3 adds cells 1 and 2.
    for (int i = 0; i + 1 < firstCell && i < chain.nr_of_cells; ++i) {
        const cell_playback_t& cell = chain.cell_playback[i];
        if (cell.block_type == BLOCK_TYPE_ANGLE_BLOCK && cell.block_mode != BLOCK_MODE_FIRST_CELL)
            continue;
        seconds += TitleTimeSeconds(cell.playback_time);
    }
    return seconds;
}

} // namespace

double TitleTimeSeconds(const dvd_time_t& time) {
    // The rate code sits in the top two bits and the frames are BCD in the low six: 0xD5 gives
    // rate 3 and 15 frames, which is 0.5 s.
    const int rateCode = time.frame_u >> 6;
    const int frames = ((time.frame_u >> 4) & 0x03) * 10 + (time.frame_u & 0x0f);
    const double seconds = PlaybackTimeSeconds(time.hour, time.minute, time.second, 0);
    if (rateCode == 1)
        return seconds + frames / 25.0;
    if (rateCode == 3)
        return seconds + frames / 30.0;
    return seconds;
}

std::vector<double> ChapterStartsOfTitle(const ttu_t& parts, const pgcit_t& chains) {
    if (!parts.ptt)
        return {};
    std::map<const pgc_t*, double> chainStarts;
    double elapsed = 0.0;
    std::vector<double> starts;
    for (int i = 0; i < parts.nr_of_ptts; ++i) {
        const pgc_t* chain = ChainOf(chains, parts.ptt[i].pgcn);
        const int program = parts.ptt[i].pgn;
        if (!chain || program < 1 || program > chain->nr_of_programs || !chain->program_map ||
            !chain->cell_playback)
            return {};
        // Example: chapters in chains A (600 s), A, then B start B at 600, and A's second chapter
        // adds only A's earlier cells.
        if (!chainStarts.count(chain)) {
            chainStarts[chain] = elapsed;
            elapsed += TitleTimeSeconds(chain->playback_time);
        }
        starts.push_back(chainStarts[chain] + CellsBefore(*chain, chain->program_map[program - 1]));
    }
    return starts;
}

} // namespace kvc::discinfo
