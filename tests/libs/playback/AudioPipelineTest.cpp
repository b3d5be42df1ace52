// The audio pipeline alone: LPCM packets in a foreign format come out as 48 kHz stereo blocks
// on a continuous time line, and the capture callback's answer decides what is played.
#include "AudioPipeline.h"
#include "LeapingClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace kvc::playback::detail {
namespace {

// Input rate of the synthetic LPCM stream; the pipeline must halve it to 48 kHz, so each 960-frame
// packet should come out as 480 stereo frames.
constexpr int kInRate = 96000;
constexpr int kPacketFrames = 960; // 10 ms
// 50 packets of 960 frames are 48000 input frames, half a second, which should come out as at most
// 24000 frames.
constexpr int kPackets = 50;
constexpr double kToneHz = 1000;

// One DVD LPCM packet of a mono 16-bit 96 kHz sine: the three header bytes the stream carries
// in every packet (frame, then quantisation / rate / channels, then dynamic range), then
// big-endian samples.
std::vector<uint8_t> LpcmPacket(int index) {
    std::vector<uint8_t> data = {0x00, 0x10, 0x80};
    for (int i = 0; i < kPacketFrames; ++i) {
        // Time runs on across packets, so the sine has no phase jump at packet edges: packet 1,
        // sample 0 falls at 960 / 96000 = 0.01 s.
        const double t = double(index * kPacketFrames + i) / kInRate;
        // An amplitude of 12000 keeps every rounded sample well inside the int16_t range.
        const auto s = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * kToneHz * t)));
        // Big-endian order puts the high byte first; the uint16_t cast makes the shift of a
        // negative sample well defined.
        data.push_back(uint8_t(uint16_t(s) >> 8));
        data.push_back(uint8_t(s));
    }
    return data;
}

// Goertzel filter over the left channel: it returns the squared magnitude of the component at hz,
// taken at kAudioOutRate, with samples scaled to [-1, 1).
double Power(const std::vector<int16_t>& left, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / kAudioOutRate);
    double s1 = 0, s2 = 0;
    for (int16_t v : left) {
        const double s0 = v / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude from the last two filter states; only ratios between frequencies are used,
    // so no normalisation by length is needed.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Takes the place of the real output device: it keeps the format from Open and counts written
// frames. The members are atomic because the output thread writes them while the test thread reads
// them.
class RecordingSink : public IAudioSink {
public:
    void Open(int32_t rate_, int32_t channels_) override {
        rate = rate_;
        channels = channels_;
    }
    // Only the frame count matters here; the sample data is ignored.
    void Write(const int16_t*, int32_t frames_) override { frames += frames_; }
    std::atomic<int32_t> rate{0}, channels{0};
    std::atomic<int64_t> frames{0};
};

// One capture-callback call: its format, its length in frames and its start time, in the 100-ns
// units the test converts to.
struct Block {
    int32_t channels, rate, frames;
    int64_t time;
};

class AudioPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a leaping clock every due time has already passed, so blocks are delivered as fast
        // as the pipeline decodes them.
        clock.SetSource(std::make_shared<test::LeapingClock>());
        output.SetSink(sink);
        // Runs on the pipeline's thread. It records the block under the mutex and returns the
        // current answer, which the second test shows decides whether the block reaches the sink:
        // 0 plays it, 1 and -1 do not.
        audio.SetCallback([this](int32_t ch, int32_t rate, int32_t n, int64_t time, const int16_t* data) {
            std::lock_guard lock(mutex);
            blocks.push_back(Block{ch, rate, n, time});
            for (int i = 0; i < n; ++i) {
                // Samples are interleaved, so frame i starts at i * ch; reading channel 1 assumes
                // at least two channels, which the first test checks.
                left.push_back(data[i * ch]);
                rightDiffers |= data[i * ch] != data[i * ch + 1];
            }
            frames += n;
            return answer.load();
        });
        audio.Start();
    }
    void TearDown() override {
        // Quit is set before the wakes so every waiting thread sees it on waking; Join comes last
        // so the pipeline thread has left before members are destroyed.
        run.quit = true;
        packets.WakeAll();
        audio.Wake();
        clock.WakeAll();
        audio.Join();
    }
    void PushTone(int64_t firstPts) {
        for (int i = 0; i < kPackets; ++i) {
            PacketItem* p = packets.Acquire();
            p->kind = PacketItem::Audio;
            p->codec = AudioCodec::Lpcm;
            p->gen = run.gen;
            // 90 kHz stamps: each packet adds 960 * 90000 / 96000 = 900 ticks. Multiplying before
            // dividing keeps the result exact.
            p->pts = firstPts + int64_t(i) * kPacketFrames * 90000 / kInRate;
            p->data = LpcmPacket(i);
            // size is the payload length; the resize then appends kPacketPadding extra bytes
            // behind it without counting them.
            p->size = p->data.size();
            p->data.resize(p->size + kPacketPadding);
            std::vector<PacketItem*> one = {p};
            // An ASSERT in a void helper only returns from the helper, so the calling test goes on
            // after a refused push.
            ASSERT_TRUE(packets.Push(one, run.gen));
        }
    }
    // Waits until nearly all input came out (the resampler keeps a few samples back).
    bool WaitDelivered() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(mutex);
                // 50 * 960 / 2 = 24000 output frames, less a margin of 200 for the samples the
                // resampler holds back: at least 23800 must have arrived.
                if (frames >= kPackets * kPacketFrames / 2 - 200) {
                    return true;
                }
            }
            // Sleeping outside the lock leaves the mutex free for the callback.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RunState run;
    GraphCounters counters;
    EventQueue events;
    PacketQueues packets{run};
    PresentationClock clock{run};
    AudioOutput output;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Declared last, so it is built after the queues, clock and output it refers to and destroyed
    // before them.
    AudioPipeline audio{run, packets, clock, events, output, counters};

    std::atomic<int32_t> answer{0};
    std::mutex mutex;
    std::vector<Block> blocks; // guarded by mutex
    std::vector<int16_t> left; // guarded by mutex
    bool rightDiffers = false; // guarded by mutex
    // Counts output frames; the second test resets it for each case.
    int64_t frames = 0;        // guarded by mutex
};

TEST_F(AudioPipelineTest, MonoAt96kHzComesOutAs48kHzStereoOnAContinuousTimeLine) {
    // 180000 ticks of 90 kHz.
    const int64_t firstPts = 180000; // 2 s
    PushTone(firstPts);
    ASSERT_TRUE(WaitDelivered());
    std::lock_guard lock(mutex);
    ASSERT_FALSE(blocks.empty());
    // The resampler may hold samples back but never adds any.
    EXPECT_LE(frames, kPackets * kPacketFrames / 2);
    // 90 kHz ticks to 100-ns units is * 10000000 / 90000 = * 1000 / 9; 180000 becomes 20,000,000,
    // so the time line starts at the first packet's stamp.
    EXPECT_EQ(blocks.front().time, firstPts * 1000 / 9);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].channels, 2) << i;
        EXPECT_EQ(blocks[i].rate, 48000) << i;
        if (i > 0) {
            // Each block starts where the one before ended, counted in samples.
            EXPECT_EQ(blocks[i].time, blocks[i - 1].time + int64_t(blocks[i - 1].frames) * 10000000 / 48000)
                << i;
        }
    }
    // Mono input must be copied to both channels.
    EXPECT_FALSE(rightDiffers);
    // A clean 1 kHz tone: its own power must exceed the power at 2 kHz a thousandfold.
    EXPECT_GT(Power(left, kToneHz), 1000 * Power(left, 2 * kToneHz));
    // The counter counts callback calls, one per recorded block.
    EXPECT_EQ(counters.audioDelivered, blocks.size());
}

TEST_F(AudioPipelineTest, TheCallbacksAnswerDecidesWhatReachesTheSink) {
    struct Case {
        int32_t answer;
        bool played;
    };
    // All cases share one pipeline and sink; each pushes a fresh tone at 1 s.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.answer);
        // Set before the push, so every block of this case gets this answer.
        answer = c.answer;
        {
            std::lock_guard lock(mutex);
            frames = 0;
        }
        // Baselines, since the sink and the counters keep counting across cases.
        const int64_t sinkBefore = sink->frames;
        const uint64_t playedBefore = counters.audioPlayed;
        PushTone(90000);
        ASSERT_TRUE(WaitDelivered());
        int64_t delivered;
        {
            std::lock_guard lock(mutex);
            delivered = frames;
        }
        if (c.played) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The sink may lag the callback, so poll for up to 10 s until it has every delivered
            // frame.
            while (sink->frames - sinkBefore < delivered && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(sink->frames - sinkBefore, delivered);
            EXPECT_EQ(sink->rate, 48000);
            EXPECT_EQ(sink->channels, 2);
            EXPECT_GT(counters.audioPlayed, playedBefore);
        } else {
            // A refused block never arrives, so there is nothing to wait for; 100 ms gives a
            // wrongly played block time to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(sink->frames, sinkBefore);
            EXPECT_EQ(counters.audioPlayed, playedBefore);
        }
    }
}

} // namespace
} // namespace kvc::playback::detail
