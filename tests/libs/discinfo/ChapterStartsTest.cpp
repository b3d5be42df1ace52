// Chapter starts from hand-built IFO tables: frames at each standard's time-code rate, angle
// blocks, titles of several program chains, and tables that name what they do not hold.
#include "ChapterStarts.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace kvc::discinfo;

namespace {

constexpr int kPal = 1;  // frame-rate code of a 25 fps time code
constexpr int kNtsc = 3; // frame-rate code of a 29.97 fps time code (30 frames a second)

// Packs a value from 0 to 99 as two decimal digits with the tens in the high nibble, so 37 gives
// 0x37.
uint8_t Bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

// Builds a libdvdread time code from whole seconds; 3723 seconds give 01:02:03.
dvd_time_t Time(int seconds, int frames, int rateCode) {
    dvd_time_t t{};
    t.hour = Bcd(seconds / 3600);
    t.minute = Bcd(seconds / 60 % 60);
    t.second = Bcd(seconds % 60);
    // frame_u carries the rate code in its top two bits and the BCD frame count in the low six, so
    // frame counts up to 39 fit.
    t.frame_u = static_cast<uint8_t>(rateCode << 6 | Bcd(frames));
    return t;
}

// One cell's length plus its place in an angle block; the defaults make an ordinary cell outside
// any block.
struct Cell {
    int seconds = 0;
    int frames = 0;
    int blockMode = BLOCK_MODE_NOT_IN_BLOCK;
    int blockType = BLOCK_TYPE_NONE;
};

struct ChainLayout {
    std::vector<Cell> cells;
    std::vector<int> programFirstCells; // 1-based cell numbers
};

// The tables of one title, owning everything the libdvdread structures point to.
class TitleTables {
public:
    // Builds one program chain per layout, with its cells, program map and total playback time,
    // then the chain pointer table and the part-of-title list. cells_, programs_ and chains_ are
    // deques because each chain holds pointers into earlier elements, and deque emplace_back
    // leaves those in place; pointers_ is a vector whose data is taken only after the loop.
    TitleTables(const std::vector<ChainLayout>& layouts, int rateCode, const std::vector<ptt_info_t>& parts)
        : ptts_(parts) {
        for (const ChainLayout& layout : layouts) {
            auto& cells = cells_.emplace_back();
            int totalFrames = 0;
            // Any rate code other than kPal counts 30 frames a second.
            const int perSecond = rateCode == kPal ? 25 : 30;
            for (const Cell& c : layout.cells) {
                cell_playback_t cell{};
                // Only the two low bits of the mode and the type are kept.
                cell.block_mode = c.blockMode & 3;
                cell.block_type = c.blockType & 3;
                cell.playback_time = Time(c.seconds, c.frames, rateCode);
                cells.push_back(cell);
                // Only the first cell of an angle block adds to the chain's time, since one angle
                // plays: 10 s, three 20 s angle cells and 5 s total 35 s.
                if (!(c.blockType == BLOCK_TYPE_ANGLE_BLOCK && c.blockMode != BLOCK_MODE_FIRST_CELL))
                    totalFrames += c.seconds * perSecond + c.frames;
            }
            auto& programs = programs_.emplace_back();
            for (int first : layout.programFirstCells)
                programs.push_back(static_cast<pgc_program_map_t>(first));
            pgc_t& chain = chains_.emplace_back();
            chain = pgc_t{};
            chain.nr_of_cells = static_cast<uint8_t>(cells.size());
            chain.nr_of_programs = static_cast<uint8_t>(programs.size());
            chain.cell_playback = cells.data();
            chain.program_map = programs.data();
            // The summed frames go back into a time code: the PAL layout of 10 s, 20 s 12 frames
            // and 5 s comes to 887 frames, stored as 35 s 12 frames.
            chain.playback_time = Time(totalFrames / perSecond, totalFrames % perSecond, rateCode);
            pgci_srp_t pointer{};
            pointer.pgc = &chain;
            pointers_.push_back(pointer);
        }
        table_.nr_of_pgci_srp = static_cast<uint16_t>(pointers_.size());
        table_.pgci_srp = pointers_.data();
        parts_.nr_of_ptts = static_cast<uint16_t>(ptts_.size());
        parts_.ptt = ptts_.data();
    }

    // Hands the built tables to ChapterStartsOfTitle and returns its chapter starts in seconds.
    std::vector<double> Starts() const { return ChapterStartsOfTitle(parts_, table_); }

private:
    std::deque<std::vector<cell_playback_t>> cells_;
    std::deque<std::vector<pgc_program_map_t>> programs_;
    std::deque<pgc_t> chains_;
    std::vector<pgci_srp_t> pointers_;
    std::vector<ptt_info_t> ptts_;
    pgcit_t table_{};
    ttu_t parts_{};
};

TEST(ChapterStarts, EachChapterStartsAfterTheCellsBeforeIt) {
    const Cell angleFirst{20, 0, BLOCK_MODE_FIRST_CELL, BLOCK_TYPE_ANGLE_BLOCK};
    const Cell angleInside{20, 0, BLOCK_MODE_IN_BLOCK, BLOCK_TYPE_ANGLE_BLOCK};
    const Cell angleLast{20, 0, BLOCK_MODE_LAST_CELL, BLOCK_TYPE_ANGLE_BLOCK};
    struct Case {
        const char* name;
        int rateCode;
        std::vector<ChainLayout> chains;
        std::vector<ptt_info_t> parts;
        std::vector<double> starts;
    };
    // Each part names a chain and a 1-based program. PAL chapter 3 starts at 10 + 20 + 12/25 =
    // 30.48 s, and 15 NTSC frames add 0.5 s. Chains are counted in the order the parts first name
    // them: with parts 2,1 and then 1,1, chain 1 starts after chain 2's 30 s. A chain named again
    // keeps its first offset, so part 1,2 starts at 20 s, not after chain 2. A missing chain,
    // program 0, or a program past the chain's count empties the whole result.
    const Case cases[] = {
        {"PAL frames count 25 a second",
         kPal,
         {{{{10, 0}, {20, 12}, {5, 0}}, {1, 2, 3}}},
         {{1, 1}, {1, 2}, {1, 3}},
         {0.0, 10.0, 30.48}},
        {"NTSC frames count 30 a second",
         kNtsc,
         {{{{10, 15}, {4, 0}}, {1, 2}}},
         {{1, 1}, {1, 2}},
         {0.0, 10.5}},
        {"a program of several cells",
         kPal,
         {{{{3, 0}, {4, 0}, {5, 0}}, {1, 3}}},
         {{1, 1}, {1, 2}},
         {0.0, 7.0}},
        {"one angle's cells of an angle block",
         kNtsc,
         {{{{10, 0}, angleFirst, angleInside, angleLast, {5, 0}}, {1, 2, 5}}},
         {{1, 1}, {1, 2}, {1, 3}},
         {0.0, 10.0, 30.0}},
        {"chains play in the order the chapters name them",
         kPal,
         {{{{40, 0}}, {1}}, {{{15, 0}, {15, 0}}, {1, 2}}},
         {{2, 1}, {2, 2}, {1, 1}},
         {0.0, 15.0, 30.0}},
        {"a later chain starts after the earlier ones",
         kPal,
         {{{{40, 0}}, {1}}, {{{15, 0}, {15, 0}}, {1, 2}}},
         {{1, 1}, {2, 1}, {2, 2}},
         {0.0, 40.0, 55.0}},
        {"a chain named again keeps its place",
         kPal,
         {{{{20, 0}, {20, 0}}, {1, 2}}, {{{15, 0}}, {1}}},
         {{1, 1}, {2, 1}, {1, 2}},
         {0.0, 40.0, 20.0}},
        {"a chain the table does not hold", kPal, {{{{40, 0}}, {1}}}, {{1, 1}, {2, 1}}, {}},
        {"program 0", kPal, {{{{40, 0}}, {1}}}, {{1, 0}}, {}},
        {"a program past the chain's", kPal, {{{{40, 0}}, {1}}}, {{1, 1}, {1, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TitleTables tables(c.chains, c.rateCode, c.parts);
        const std::vector<double> starts = tables.Starts();
        // A wrong count stops this test, so the index loop never reads past the expected starts.
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << "chapter " << i + 1;
    }
}

TEST(ChapterStarts, TimeCodesAsTitleTime) {
    // 3723 s plus 24 of 25 frames gives 3723 + 24/25 = 3723.96.
    EXPECT_DOUBLE_EQ(TitleTimeSeconds(Time(3723, 24, kPal)), 3723.96);
    EXPECT_DOUBLE_EQ(TitleTimeSeconds(Time(59, 29, kNtsc)), 59.0 + 29.0 / 30.0);
    // An unknown rate counts no frames.
    EXPECT_DOUBLE_EQ(TitleTimeSeconds(Time(12, 10, 0)), 12.0);
}

} // namespace
