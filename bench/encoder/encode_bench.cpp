// Whole-run speed of the encoder on 720x480 synthetic input (the moving pattern with flashes and
// beeps of the tests) to the iPhone H.264 profile's settings. Two modes:
//   encode OUT SECONDS        encode through the library, print frames per second
//   raw VIDEO AUDIO SECONDS   write the same input as raw yuv420p and s16le to two paths (fifos),
//                             for ffmpeg's command line to encode at the same settings
#include "EncodeHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kvc;

// The iPhone - H.264 profile of the shipped catalogue at its default choices.
constexpr const char* kCodec = "h264_baseline_30";
constexpr const char* kBitrate = "1000";
constexpr const char* kSize = "480:320";

int Encode(const char* out, double seconds) {
    testing::SyntheticSource source;
    source.seconds = seconds;
    encoder::EncodeParams p = testing::MakeParams(
        {"m4v", kCodec, kBitrate, kSize, kSize, "29.97", "aac", "128", "44100", "2"}, out);
    source.Attach(p);
    encoder::Video_to_X_init(&p);
    auto t0 = std::chrono::steady_clock::now();
    int rc = encoder::Video_to_X_do_Convert();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("frames %lld seconds %.2f fps %.1f\n", static_cast<long long>(source.framesGiven), s,
                source.framesGiven / s);
    return rc;
}

int Raw(const char* videoPath, const char* audioPath, double seconds) {
    testing::SyntheticSource video;
    video.seconds = seconds;
    testing::SyntheticSource audio = video;
    // Two writers: ffmpeg reads its two inputs at its own pace.
    std::thread v([&] {
        FILE* f = std::fopen(videoPath, "wb");
        if (!f)
            return;
        std::vector<uint8_t> frame(video.width * video.height * 3 / 2);
        for (int64_t n = 0; n < video.FrameCount(); ++n) {
            video.Fill(n, encoder::PackedPicture(frame.data(), video.width, video.height));
            if (std::fwrite(frame.data(), 1, frame.size(), f) != frame.size())
                break;
        }
        std::fclose(f);
    });
    std::thread a([&] {
        FILE* f = std::fopen(audioPath, "wb");
        if (!f)
            return;
        const int64_t total = static_cast<int64_t>(video.FrameCount() * 1001.0 / 30000.0 * 48000);
        std::vector<int16_t> block(2 * 4800);
        for (int64_t i = 0; i < total; i += 4800) {
            int64_t n = std::min<int64_t>(4800, total - i);
            for (int64_t k = 0; k < n; ++k)
                block[2 * k] = block[2 * k + 1] = audio.Sample(i + k);
            if (std::fwrite(block.data(), 4, static_cast<size_t>(n), f) != static_cast<size_t>(n))
                break;
        }
        std::fclose(f);
    });
    v.join();
    a.join();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0)
        return Encode(argv[2], std::atof(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "raw") == 0)
        return Raw(argv[2], argv[3], std::atof(argv[4]));
    std::fprintf(stderr, "usage: %s encode OUT SECONDS | raw VIDEO AUDIO SECONDS\n", argv[0]);
    return 2;
}
