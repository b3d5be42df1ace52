// The encoder's own thread: frames reach the encoder in the order they were handed over, each
// with the output frame numbers it fills; a frame is not drawn into again while the encoder
// still has it; the frames carry the prototype's pixels (the black borders); and a failed encode
// releases the picture thread instead of leaving it waiting.
#include "EncodeStage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using kvc::encoder::EncodeStage;

namespace {

constexpr uint8_t kBorder = 16;

kvc::encoder::ff::Frame Prototype() {
    kvc::encoder::ff::Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 16;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < frame->height; ++y)
        std::fill_n(frame->data[0] + y * frame->linesize[0], frame->width, kBorder);
    return frame;
}

} // namespace

TEST(EncodeStage, FramesReachTheEncoderInOrderAndAreNotReusedEarly) {
    const auto prototype = Prototype();
    // What the encoder saw: the output frame number and the picture drawn into the first pixel.
    std::vector<std::pair<int64_t, int>> seen;
    EncodeStage stage;
    ASSERT_TRUE(stage.Start(*prototype, 3, [&seen](AVFrame* f) {
        // A slow encoder: the picture thread runs ahead and would overwrite a frame still here.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen.emplace_back(f->pts, f->data[0][0]);
        return true;
    }));
    const int pictures = 20;
    for (int i = 0; i < pictures; ++i) {
        AVFrame* f = stage.NextFrame();
        ASSERT_NE(f, nullptr);
        // Every frame keeps the prototype's pixels where the picture does not reach.
        EXPECT_EQ(f->data[0][f->linesize[0] * (f->height - 1) + f->width - 1], kBorder);
        f->data[0][0] = static_cast<uint8_t>(i);
        // Some pictures fill two output frames (a repeat), some none (a drop).
        const int64_t first = i * 2;
        stage.Submit(first, i % 5 == 4 ? first : first + (i % 3 == 0 ? 2 : 1));
    }
    ASSERT_TRUE(stage.Stop());
    std::vector<std::pair<int64_t, int>> expected;
    for (int i = 0; i < pictures; ++i) {
        const int64_t first = i * 2;
        const int64_t end = i % 5 == 4 ? first : first + (i % 3 == 0 ? 2 : 1);
        for (int64_t pts = first; pts < end; ++pts)
            expected.emplace_back(pts, i);
    }
    EXPECT_EQ(seen, expected);
}

TEST(EncodeStage, AFailedEncodeReleasesThePictureThread) {
    const auto prototype = Prototype();
    int calls = 0;
    EncodeStage stage;
    ASSERT_TRUE(stage.Start(*prototype, 3, [&calls](AVFrame* f) {
        // Slow, so that frames wait behind the one that fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++calls;
        return f->pts < 5;
    }));
    // Handing over goes on until the stage says no; a stage that never says so fails the bound.
    int handedOver = 0;
    while (handedOver < 1000) {
        if (stage.NextFrame() == nullptr)
            break;
        stage.Submit(handedOver, handedOver + 1);
        ++handedOver;
    }
    EXPECT_LT(handedOver, 1000);
    EXPECT_FALSE(stage.Stop());
    // Nothing is sent to the encoder after its failure.
    EXPECT_EQ(calls, 6);
    // Stopping again answers the same.
    EXPECT_FALSE(stage.Stop());
}
