// The interlace check gives every picture the interlaced flag and field order that ffmpeg's idet
// filter gives it: on moving pictures made of fields from two moments in either order, on
// progressive ones and on stills, at sizes whose rows end inside and outside the vector loop;
// and on the fields disc's video, film and flipped field order, where many pictures sit close
// to the thresholds.
#include "FfmpegHandles.h"
#include "FieldFilter.h"
#include "InterlaceCheck.h"
#include "TestDiscs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using kvc::encoder::PictureFilter;
namespace ff = kvc::encoder::ff;

namespace {

enum class Shot { Progressive, TopFirst, BottomFirst, Still };

struct Section {
    Shot shot;
    int pictures;
};

// A textured plane sliding sideways by a few pixels a field, with a little fixed noise, at
// field time t: the same texture at two times differs the way two fields of moving video do.
// detail: how fast the texture changes from line to line.
uint8_t Texture(int plane, int x, int y, int t, double detail) {
    const double u = (x + 4.0 * t) * (plane ? 0.21 : 0.13);
    const double v = y * (plane ? 2 * detail : detail);
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(plane) * 83492791u;
    h ^= h >> 13;
    return uint8_t(std::lround(128 + 70 * std::sin(u) * std::cos(v) + (h & 3)));
}

// combedLines: how many lines from the top carry the shot's fields; below them the picture is
// progressive.
ff::Frame Picture(int width, int height, Shot shot, int t, int combedLines = 1 << 20, double detail = 0.09) {
    ff::Frame f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (width + 1) / 2 : width;
        const int h = plane ? (height + 1) / 2 : height;
        for (int y = 0; y < h; ++y) {
            // The field a line belongs to, and so the moment it shows.
            int lineTime = t;
            if ((plane ? 2 * y : y) >= combedLines)
                ;
            else if (shot == Shot::TopFirst)
                lineTime = t + (y & 1);
            else if (shot == Shot::BottomFirst)
                lineTime = t + 1 - (y & 1);
            uint8_t* row = f->data[plane] + ptrdiff_t(y) * f->linesize[plane];
            for (int x = 0; x < w; ++x)
                row[x] = Texture(plane, x, y, lineTime, detail);
        }
    }
    return f;
}

struct Flags {
    int64_t pts;
    int interlaced;
    int topFirst;
    bool operator==(const Flags&) const = default;
};

// The same pictures through idet in a graph and through the check in front of one, both
// passing them on: the flags that come out, and what each picture shows on its own (idet's
// single-picture verdict against the check's measures), which sits at the thresholds far more
// often than the verdicts that carry over four pictures.
class Comparison {
public:
    Comparison(int width, int height) {
        const AVRational rate{30000, 1001};
        EXPECT_TRUE(idet_.Open("idet", width, height, rate, true, false, error_) &&
                    ours_.Open("null", width, height, rate, true, true, error_))
            << error_;
    }

    void Push(const AVFrame& picture) {
        EXPECT_TRUE(idet_.Push(picture, pushed_ * 33367, error_) &&
                    ours_.Push(picture, pushed_ * 33367, error_) && Drain())
            << error_;
        ++pushed_;
        // The first picture stands in for the one before it, the last for the one after it.
        ff::Frame next(av_frame_clone(&picture));
        if (cur_)
            ownKinds_.push_back(Check::Judge(Check::Measure(prev_ ? *prev_ : *cur_, *cur_, *next)));
        prev_ = std::move(cur_);
        cur_ = std::move(next);
    }

    // Checks that the two agree on every picture; idet's flags, for the caller's counts.
    std::vector<Flags> Finish() {
        EXPECT_TRUE(idet_.Close(error_) && ours_.Close(error_) && Drain()) << error_;
        if (cur_)
            ownKinds_.push_back(Check::Judge(Check::Measure(prev_ ? *prev_ : *cur_, *cur_, *cur_)));
        EXPECT_EQ(idetFlags_.size(), size_t(pushed_));
        EXPECT_EQ(ourFlags_.size(), idetFlags_.size());
        EXPECT_EQ(ownKinds_.size(), idetKinds_.size());
        for (size_t i = 0; i < std::min(ourFlags_.size(), idetFlags_.size()); ++i)
            EXPECT_EQ(ourFlags_[i], idetFlags_[i])
                << "picture " << i << ": ours " << ourFlags_[i].interlaced << "/" << ourFlags_[i].topFirst
                << ", idet " << idetFlags_[i].interlaced << "/" << idetFlags_[i].topFirst;
        static const char* const kNames[] = {"tff", "bff", "progressive", "undetermined"};
        for (size_t i = 0; i < std::min(ownKinds_.size(), idetKinds_.size()); ++i)
            EXPECT_EQ(kNames[int(ownKinds_[i])], idetKinds_[i]) << "picture " << i << " on its own";
        return idetFlags_;
    }

private:
    using Check = kvc::encoder::InterlaceCheck;

    bool Drain() {
        auto keep = [](std::vector<Flags>& flags, std::vector<std::string>* kinds) {
            return [&flags, kinds](const AVFrame& f, int64_t start, int64_t) {
                flags.push_back({start, f.interlaced_frame, f.top_field_first});
                if (kinds) {
                    const AVDictionaryEntry* e =
                        av_dict_get(f.metadata, "lavfi.idet.single.current_frame", nullptr, 0);
                    kinds->push_back(e ? e->value : "");
                }
                return true;
            };
        };
        return idet_.Drain(keep(idetFlags_, &idetKinds_), error_) &&
               ours_.Drain(keep(ourFlags_, nullptr), error_);
    }

    PictureFilter idet_, ours_;
    std::string error_;
    int64_t pushed_ = 0;
    std::vector<Flags> idetFlags_, ourFlags_;
    std::vector<std::string> idetKinds_;
    std::vector<Check::Kind> ownKinds_;
    ff::Frame prev_, cur_;
};

} // namespace

TEST(InterlaceCheck, GivesEveryPictureIdetsFlags) {
    using S = Shot;
    struct Case {
        std::string name;
        int width, height;
        std::vector<Section> sections;
    };
    const std::vector<Case> cases = {
        {"ntsc mixed",
         720,
         480,
         {{S::Progressive, 6},
          {S::TopFirst, 8},
          {S::Still, 3},
          {S::BottomFirst, 7},
          {S::TopFirst, 2},
          {S::Progressive, 8},
          {S::BottomFirst, 1},
          {S::Progressive, 6}}},
        {"pal switching",
         720,
         576,
         {{S::BottomFirst, 5}, {S::Still, 5}, {S::TopFirst, 5}, {S::BottomFirst, 5}}},
        // Rows that end partway through a vector round, and odd sizes whose chroma rounds up.
        {"odd size", 101, 67, {{S::TopFirst, 6}, {S::Progressive, 6}, {S::BottomFirst, 6}}},
        {"narrow", 33, 12, {{S::Progressive, 3}, {S::TopFirst, 4}}},
        {"one picture", 352, 240, {{S::TopFirst, 1}}},
        {"two pictures", 352, 240, {{S::BottomFirst, 2}}},
        {"stills only", 352, 240, {{S::Still, 4}}},
    };
    int interlaced = 0, progressive = 0, bottomFirst = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Comparison compare(c.width, c.height);
        int t = 0;
        for (const Section& s : c.sections)
            for (int i = 0; i < s.pictures; ++i) {
                if (s.shot != Shot::Still)
                    t += 2;
                const ff::Frame picture = Picture(c.width, c.height, s.shot, t);
                ASSERT_TRUE(picture);
                compare.Push(*picture);
            }
        const std::vector<Flags> idet = compare.Finish();
        for (size_t i = 0; i < idet.size(); ++i) {
            interlaced += idet[i].interlaced;
            progressive += !idet[i].interlaced;
            bottomFirst += idet[i].interlaced && !idet[i].topFirst;
        }
    }
    // The pictures must have given both verdicts and both orders, or the match proves little.
    EXPECT_GT(interlaced, 20);
    EXPECT_GT(progressive, 20);
    EXPECT_GT(bottomFirst, 8);
}

// Pictures swept across each threshold: combing over a growing share of the lines takes the gap
// between the two orders from nothing to far over its threshold, and finer detail from line to
// line takes the lines' own contrast from far under the gap to over it.
TEST(InterlaceCheck, AgreesWithIdetAcrossItsThresholds) {
    {
        SCOPED_TRACE("combing sweep");
        Comparison compare(352, 240);
        for (int i = 0; i < 240; ++i) {
            const ff::Frame picture = Picture(352, 240, Shot::TopFirst, 2 * i, i);
            ASSERT_TRUE(picture);
            compare.Push(*picture);
        }
        compare.Finish();
    }
    {
        SCOPED_TRACE("detail sweep");
        Comparison compare(352, 240);
        for (int i = 0; i < 300; ++i) {
            const ff::Frame picture = Picture(352, 240, Shot::Progressive, 2 * i, 0, 0.05 + i * 0.01);
            ASSERT_TRUE(picture);
            compare.Push(*picture);
        }
        compare.Finish();
    }
}

// The vector loop counts every pixel of a row once, however the row's width falls against its
// thirty-two and sixteen pixel steps: its measures equal a plain sum over the planes.
TEST(InterlaceCheck, MeasuresCountEveryPixelOnce) {
    using Check = kvc::encoder::InterlaceCheck;
    uint32_t seed = 7;
    auto noise = [&](int width, int height) {
        ff::Frame f(av_frame_alloc());
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? (height + 1) / 2 : height); ++y)
                for (int x = 0; x < f->linesize[plane]; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    f->data[plane][ptrdiff_t(y) * f->linesize[plane] + x] = uint8_t(seed >> 16);
                }
        return f;
    };
    for (const int width : {14, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 90, 101, 720}) {
        SCOPED_TRACE(width);
        const int height = 14;
        const ff::Frame prev = noise(width, height), cur = noise(width, height), next = noise(width, height);
        Check::Measures plain;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
            auto at = [&](const ff::Frame& f, int x, int y) {
                return int(f->data[plane][ptrdiff_t(y) * f->linesize[plane] + x]);
            };
            for (int y = 2; y < h - 2; ++y)
                for (int x = 0; x < w; ++x) {
                    const int around = at(cur, x, y - 1) + at(cur, x, y + 1);
                    const int fromPrev = std::abs(around - 2 * at(prev, x, y));
                    const int fromNext = std::abs(around - 2 * at(next, x, y));
                    (y % 2 ? plain.bottomFirstGap : plain.topFirstGap) += fromPrev;
                    (y % 2 ? plain.topFirstGap : plain.bottomFirstGap) += fromNext;
                    plain.lineContrast += std::abs(around - 2 * at(cur, x, y));
                }
        }
        const Check::Measures m = Check::Measure(*prev, *cur, *next);
        EXPECT_EQ(m.topFirstGap, plain.topFirstGap);
        EXPECT_EQ(m.bottomFirstGap, plain.bottomFirstGap);
        EXPECT_EQ(m.lineContrast, plain.lineContrast);
    }
}

// The fields disc's title, decoded as it is stored: interlaced video in both field orders and
// hard-telecined film, whose pictures mix fields of two film frames two times in five.
TEST(InterlaceCheck, GivesTheFieldsDiscsPicturesIdetsFlags) {
    const std::string vob = kvc::testdiscs::DiscPath(kvc::testdiscs::kFieldsDisc) + "/VIDEO_TS/VTS_01_1.VOB";
    ff::InputContext input;
    {
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, vob.c_str(), nullptr, nullptr), 0) << vob;
        input.reset(raw);
    }
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    ASSERT_GE(stream, 0);
    ff::CodecContext decoder(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar), 0);
    ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);

    Comparison compare(decoder->width, decoder->height);
    ff::Packet packet(av_packet_alloc());
    ff::Frame picture(av_frame_alloc());
    int pictures = 0;
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), picture.get()) == 0) {
            compare.Push(*picture);
            av_frame_unref(picture.get());
            ++pictures;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            take();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    ASSERT_GT(pictures, 1900);
    const std::vector<Flags> idetFlags = compare.Finish();
    int interlaced = 0, bottomFirst = 0;
    for (const Flags& f : idetFlags) {
        interlaced += f.interlaced;
        bottomFirst += f.interlaced && !f.topFirst;
    }
    // Film held in fields counts as interlaced too: two pictures in five show combing.
    EXPECT_GT(interlaced, pictures / 2);
    EXPECT_GT(bottomFirst, 0);
}
