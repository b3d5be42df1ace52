#pragma once
// A stand-in for the engine's four callbacks: NTSC-sized 4:2:0 frames of a moving pattern with
// a white flash at the start of every second, and 48 kHz stereo silence with a 1 kHz beep that
// starts at the same instants. Picture and sound are exactly aligned at the source, so any
// offset found in an output was made by the encoder.
#include "EncoderApi.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvc::testing {

struct SyntheticSource {
    int width = 720;
    int height = 480;
    int rateNum = 30000; // source frame rate
    int rateDen = 1001;
    double seconds = 3.0;
    double flashSeconds = 0.1; // the flash and the beep last this long
    int sampleRate = 48000;

    int64_t framesGiven = 0;
    int64_t samplesGiven = 0;
    int mediaInfoCalls = 0;
    bool framesBeforeInfo = false; // a frame or sample was asked for before fetchMediaInfo
    int stopAfterFrames = -1;      // checkStop reports a stop after this many frames

    int64_t FrameCount() const { return static_cast<int64_t>(seconds * rateNum / rateDen); }
    double FrameStart(int64_t n) const { return double(n) * rateDen / rateNum; }

    // A frame flashes when its interval meets [s, s + flashSeconds) for a whole second s >= 1.
    bool IsFlash(int64_t n) const {
        double a = FrameStart(n), b = FrameStart(n + 1);
        for (int s = 1; s <= static_cast<int>(seconds); ++s)
            if (a < s + flashSeconds && b > s)
                return true;
        return false;
    }

    void Fill(int64_t n, const encoder::PictureDest& dest) const {
        uint8_t* y = dest.planes[0];
        uint8_t* u = dest.planes[1];
        uint8_t* v = dest.planes[2];
        const int ys = dest.strides[0], us = dest.strides[1], vs = dest.strides[2];
        if (IsFlash(n)) {
            for (int r = 0; r < height; ++r)
                std::memset(y + r * ys, 235, size_t(width));
            for (int r = 0; r < height / 2; ++r) {
                std::memset(u + r * us, 128, size_t(width / 2));
                std::memset(v + r * vs, 128, size_t(width / 2));
            }
            return;
        }
        // Diagonal bands and a box that move each frame, kept dark enough never to look like a flash.
        int shift = static_cast<int>(n * 4);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                bool box = std::abs(c - (shift * 2) % width) < 40 && std::abs(r - height / 2) < 40;
                y[r * ys + c] = box ? 180 : static_cast<uint8_t>(40 + ((r + c + shift) % 64));
            }
        for (int r = 0; r < height / 2; ++r)
            for (int c = 0; c < width / 2; ++c) {
                u[r * us + c] = static_cast<uint8_t>(100 + ((c + shift) % 56));
                v[r * vs + c] = static_cast<uint8_t>(100 + ((r + shift) % 56));
            }
    }

    int16_t Sample(int64_t i) const {
        double t = double(i) / sampleRate;
        double s = std::floor(t);
        if (s >= 1 && t - s < flashSeconds)
            return static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * (t - s)));
        return 0;
    }

    void Attach(encoder::EncodeParams& p) {
        p.fetchMediaInfo = [this](encoder::MediaInfo& info) {
            ++mediaInfoCalls;
            info.width = width;
            info.height = height;
            info.raten = rateNum == 30000 ? 5000000 : rateNum;
            info.rated = rateNum == 30000 ? 166833 : rateDen;
            info.aspectn = 100000;
            info.aspectd = 100000;
            info.num_frames = static_cast<int32_t>(FrameCount());
            info.audio_samples_per_second = sampleRate;
            info.nchannels = 2;
            return info.num_frames;
        };
        p.getVideoFrame = [this](encoder::VideoFrameInfo& info, const encoder::PictureDest& dest) {
            if (mediaInfoCalls == 0)
                framesBeforeInfo = true;
            if (framesGiven >= FrameCount())
                return -1;
            Fill(framesGiven, dest);
            info.time = static_cast<int64_t>(std::llround(FrameStart(framesGiven) * 1e6));
            info.duration = static_cast<int32_t>(std::llround(FrameStart(framesGiven + 1) * 1e6) - info.time);
            ++framesGiven;
            return 0;
        };
        p.getAudioSamples = [this](void*, uint8_t* dest, const encoder::AudioRequest& request) {
            if (mediaInfoCalls == 0)
                framesBeforeInfo = true;
            auto* out = reinterpret_cast<int16_t*>(dest);
            int64_t n = static_cast<int32_t>(request.sampleFrames);
            for (int64_t i = 0; i < n; ++i) {
                int16_t s = Sample(samplesGiven + i);
                out[2 * i] = s;
                out[2 * i + 1] = s;
            }
            samplesGiven += n;
            return 0;
        };
        p.checkStop = [this]() { return stopAfterFrames >= 0 && framesGiven >= stopAfterFrames ? 1 : 0; };
    }
};

} // namespace kvc::testing
