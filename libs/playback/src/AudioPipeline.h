#pragma once
// The audio stages: a decoder thread turns the reader's audio packets into 48 kHz stereo
// 16-bit blocks, hands each to the capture callback and queues it; a presenter thread plays
// each block into the audio output when the presentation clock says it is due.
#include "AudioBlockTimes.h"
#include "AudioOutput.h"
#include "CaptureCallbacks.h"
#include "EventQueue.h"
#include "PacketQueues.h"
#include "PipelineStage.h"
#include "ReferenceClock.h"
#include "RunState.h"
#include "TimeLine.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace kvc::playback::detail {

// The format every audio block is delivered in.
constexpr int kAudioOutRate = 48000;
constexpr int kAudioOutChannels = 2;

struct AudioSlot {
    std::vector<int16_t> samples;
    int32_t frames = 0;
    int64_t time = 0; // 100-ns stream time
    int32_t answer = 0;
    uint64_t gen = 0;
};

class AudioPipeline : public PipelineStage<AudioSlot, AudioBlockCallback> {
public:
    AudioPipeline(RunState& run, PacketQueues& packets, PresentationClock& clock, EventQueue& events,
                  AudioOutput& output, GraphCounters& counters);
    ~AudioPipeline();

    // Starts the decoder and presenter threads.
    void Start();
    // Joins both threads, then drops what was queued and closes the decoder.
    void Join();

private:
    void DecodeLoop();
    void PresentLoop();
    bool OpenDecoder(AudioCodec codec);
    void CloseDecoder();
    void DecodeData(const PacketItem& item);
    void ReceiveFrames(uint64_t gen);
    void Deliver(const int16_t* samples, int frames, int64_t time, uint64_t gen);

    PacketQueues& m_packets;
    PresentationClock& m_clock;
    EventQueue& m_events;
    AudioOutput& m_output;
    GraphCounters& m_counters;

    // Decoder state (decoder thread only, and Join once it has ended).
    AVCodecContext* m_ctx = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_swr = nullptr;
    int m_swrRate = 0, m_swrChannels = 0, m_swrFormat = -1;
    uint64_t m_swrLayout = 0;
    AudioCodec m_codec = AudioCodec::None;
    uint64_t m_gen = 0;
    AudioBlockTimes m_times;
    std::vector<int16_t> m_out;
};

} // namespace kvc::playback::detail
