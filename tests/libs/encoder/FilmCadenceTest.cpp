// The film cadence on pictures drawn here: a ramp that moves with each new picture, film sections
// repeating one picture in five as fieldmatch leaves them, video sections with none.
#include "FilmCadence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using kvc::encoder::FilmCadence;

constexpr int64_t kVideoMicros = 33367; // 1001/30000 s
constexpr double kFilmMicros = 1001e6 / 24000;

enum class Kind { Film, Video, Still };

struct Section {
    Kind kind;
    int pictures;
};

struct Out {
    int content;
    int64_t start;
};

// A 64x64 picture whose ramp sits at content: each content differs from the last everywhere.
AVFrame* Picture(int content) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 64;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            f->data[0][y * f->linesize[0] + x] = uint8_t(((x + 8 * content) * 4) & 255);
    f->pts = content;
    return f;
}

// Feeds the sections; film shows the second picture of each five twice, as a 3:2 cadence rebuilt by
// fieldmatch does.
std::vector<Out> Feed(const std::vector<Section>& sections, FilmCadence& cadence) {
    std::vector<Out> out;
    auto use = [&](const AVFrame& f, int64_t start, int64_t) {
        out.push_back({int(f.pts), start});
        return true;
    };
    int content = 0, index = 0;
    for (const Section& s : sections) {
        for (int i = 0; i < s.pictures; ++i, ++index) {
            if (s.kind == Kind::Video || (s.kind == Kind::Film && i % 5 != 2))
                ++content;
            AVFrame* f = Picture(content);
            EXPECT_TRUE(cadence.Push(*f, index * kVideoMicros, (index + 1) * kVideoMicros, use));
            av_frame_free(&f);
        }
    }
    EXPECT_TRUE(cadence.Finish(use));
    return out;
}

// Each section comes out as it should: film with the repeat dropped and at film steps, video whole
// at its own steps, a still stretch inside film kept at film steps; one section giving way to the
// other at its boundary, whatever the look at the start said.
TEST(FilmCadence, EachSectionKeepsItsOwnPictures) {
    struct Case {
        const char* name;
        std::vector<Section> sections;
        bool startsAsFilm;
        int filmGroups, videoGroups;
    };
    const Case cases[] = {
        {"film", {{Kind::Film, 40}}, true, 8, 0},
        {"video", {{Kind::Video, 40}}, false, 0, 8},
        {"video then film", {{Kind::Video, 30}, {Kind::Film, 30}}, false, 6, 6},
        {"film then video", {{Kind::Film, 30}, {Kind::Video, 30}}, true, 6, 6},
        {"film found though the start looked like video", {{Kind::Film, 40}}, false, 8, 0},
        {"a still stretch inside film", {{Kind::Film, 20}, {Kind::Still, 20}, {Kind::Film, 20}}, true, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmCadence cadence(c.startsAsFilm);
        const std::vector<Out> out = Feed(c.sections, cadence);
        EXPECT_EQ(cadence.FilmGroups(), c.filmGroups);
        EXPECT_EQ(cadence.VideoGroups(), c.videoGroups);
        ASSERT_EQ(int(out.size()), c.filmGroups * 4 + c.videoGroups * 5);
        // Film pictures take the time of the telecined ones: the run ends where the input did.
        int total = 0;
        bool still = false;
        for (const Section& s : c.sections) {
            total += s.pictures;
            still = still || s.kind == Kind::Still;
        }
        const Out& last = out.back();
        const int64_t lastStep = c.videoGroups > 0 && c.sections.back().kind == Kind::Video
                                     ? kVideoMicros
                                     : int64_t(kFilmMicros + 0.5);
        EXPECT_NEAR(double(last.start + lastStep), double(total * kVideoMicros), 2.0);
        for (size_t i = 1; i < out.size(); ++i) {
            const int64_t step = out[i].start - out[i - 1].start;
            EXPECT_TRUE(std::llabs(step - kVideoMicros) <= 1 || std::llabs(step - int64_t(kFilmMicros)) <= 1)
                << "step " << step << " at " << i;
            // A moving picture is shown once: no repeat comes out.
            EXPECT_TRUE(still || out[i].content != out[i - 1].content) << "repeat at " << i;
        }
    }
}

// A five is judged by its changes: one clear repeat among moving pictures is film, even changes
// are video, and too little motion tells nothing.
TEST(FilmCadence, JudgesAFiveByItsChanges) {
    struct Case {
        std::vector<double> changes;
        FilmCadence::Look look;
        int repeatAt;
    };
    const Case cases[] = {
        {{30, 31, 0.5, 29, 30}, FilmCadence::Look::Film, 2},
        {{-1, 31, 29, 0.4, 30}, FilmCadence::Look::Film, 3},
        {{30, 25, 28, 31, 27}, FilmCadence::Look::Video, 1},
        {{0.5, 0.6, 0.4, 0.5, 0.7}, FilmCadence::Look::Unsure, 2},
        {{30, 12, 31, 29, 30}, FilmCadence::Look::Unsure, 1},
        {{-1, -1, -1, 0.4, 30}, FilmCadence::Look::Unsure, 3},
    };
    for (const Case& c : cases) {
        int repeatAt = -2;
        EXPECT_EQ(FilmCadence::Judge(c.changes, repeatAt), c.look);
        EXPECT_EQ(repeatAt, c.repeatAt);
    }
}

} // namespace
