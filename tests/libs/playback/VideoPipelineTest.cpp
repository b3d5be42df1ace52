// The video pipeline alone: MPEG-2 pictures made here (with B-frames, so the decoder reorders)
// go in as packets; they come out to the capture callback in display order on the stream time
// line, reach the sink as the callback's answer says, and a drain pushes out what the decoder
// held back and is answered once it reaches presentation.
#include "LeapingClock.h"
#include "VideoPipeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvc::playback::detail {
namespace {

constexpr int kWidth = 720, kHeight = 480;
constexpr int kPictures = 12;
constexpr int64_t kFirstPts = 90000;
constexpr int64_t kFrame90k = 3003; // 29.97 pictures a second

uint8_t LumaOf(int picture) {
    return uint8_t(40 + 12 * picture);
}

struct EncodedPicture {
    std::vector<uint8_t> data;
    int64_t pts; // 90 kHz
};

// Flat pictures of rising brightness, in the order an MPEG-2 stream carries them.
std::vector<EncodedPicture> EncodePictures() {
    std::vector<EncodedPicture> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) {
        return out;
    }
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1001, 30000};
    ctx->framerate = AVRational{30000, 1001};
    ctx->gop_size = 6;
    ctx->max_b_frames = 2;
    ctx->bit_rate = 4000000;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && frame && pkt) {
        frame->format = ctx->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        auto drain = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                               kFirstPts + pkt->pts * kFrame90k});
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < kPictures; ++i) {
            av_frame_make_writable(frame);
            for (int y = 0; y < kHeight; ++y) {
                memset(frame->data[0] + y * frame->linesize[0], LumaOf(i), kWidth);
            }
            for (int y = 0; y < kHeight / 2; ++y) {
                memset(frame->data[1] + y * frame->linesize[1], 128, kWidth / 2);
                memset(frame->data[2] + y * frame->linesize[2], 128, kWidth / 2);
            }
            frame->pts = i;
            avcodec_send_frame(ctx, frame);
            drain();
        }
        avcodec_send_frame(ctx, nullptr);
        drain();
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

struct Delivered {
    int32_t width, height;
    int64_t start, end;
    double meanLuma;
    uint64_t generation;
};

class VideoPipelineTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        clock.SetSource(std::make_shared<test::LeapingClock>());
        output.SetSink(sink);
        video.SetCallback(
            [this](int32_t w, int32_t h, int64_t, int64_t start, int64_t end, const uint8_t* px) {
                uint64_t sum = 0;
                for (int i = 0; i < w * h; i += 97) {
                    sum += px[i];
                }
                std::lock_guard lock(mutex);
                delivered.push_back(
                    {w, h, start, end, double(sum) / ((w * h + 96) / 97), DeliveringGeneration()});
                return GetParam();
            });
        packets.SetReadPosition(INT64_MAX / 2); // the subpictures of every picture are known
        video.Start();
    }
    void TearDown() override {
        run.quit = true;
        packets.WakeAll();
        video.Wake();
        clock.WakeAll();
        video.Join();
    }

    RunState run;
    GraphCounters counters;
    EventQueue events;
    NavigatorState state;
    PacketQueues packets{run};
    PresentationClock clock{run};
    VideoOutput output;
    std::shared_ptr<NullVideoSink> sink = std::make_shared<NullVideoSink>();
    VideoPipeline video{run, packets, state, clock, events, output, counters};
    std::mutex mutex;
    std::vector<Delivered> delivered; // guarded by mutex
};

TEST_P(VideoPipelineTest, PicturesComeOutInDisplayOrderOnTheStreamTimeLineAndADrainIsAnswered) {
    const std::vector<EncodedPicture> stream = EncodePictures();
    ASSERT_EQ(stream.size(), size_t(kPictures));
    const uint64_t gen = run.gen;
    for (const EncodedPicture& picture : stream) {
        PacketItem* p = packets.Acquire();
        p->kind = PacketItem::Video;
        p->gen = gen;
        p->pts = picture.pts;
        p->data = picture.data;
        p->size = picture.data.size();
        p->data.resize(p->size + kPacketPadding);
        std::vector<PacketItem*> one = {p};
        ASSERT_TRUE(packets.Push(one, gen));
    }
    // A still follows: the decoder gives up the pictures it holds back, and the marker comes
    // back once everything before it was presented.
    const uint64_t drain = packets.PostDrain(gen);
    ASSERT_TRUE(packets.WaitDrained(drain, gen, packets.CommandSeq()));

    std::lock_guard lock(mutex);
    ASSERT_EQ(delivered.size(), size_t(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(delivered[i].width, kWidth);
        EXPECT_EQ(delivered[i].height, kHeight);
        EXPECT_EQ(delivered[i].start, To100ns(kFirstPts + i * kFrame90k));
        EXPECT_EQ(delivered[i].end, To100ns(kFirstPts + (i + 1) * kFrame90k));
        EXPECT_NEAR(delivered[i].meanLuma, LumaOf(i), 3.0);
        EXPECT_EQ(delivered[i].generation, gen);
    }
    EXPECT_EQ(counters.decoded, uint64_t(kPictures));
    EXPECT_EQ(counters.delivered, uint64_t(kPictures));
    // Answer 1 presents each picture when it is due; answer 0 waits for it, then drops it.
    const uint64_t presented = GetParam() == 1 ? kPictures : 0;
    EXPECT_EQ(sink->presented, presented);
    EXPECT_EQ(counters.presented, presented);
    int32_t w = 0, h = 0;
    output.GetVideoSize(w, h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Answers, VideoPipelineTest, ::testing::Values(1, 0));

} // namespace
} // namespace kvc::playback::detail
