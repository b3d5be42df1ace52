// Copies of the menu disc with bytes of their IFO files overwritten at random (a fixed seed, so
// every run sees the same damage): whatever the damage, opening and walking the titles returns.
#include "DiscDecoderApi.h"
#include "TestDiscs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace fs = std::filesystem;
namespace td = kvc::testdiscs;

namespace {

std::vector<char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(DamagedIfo, RandomDamageNeverCrashes) {
    const fs::path source = fs::path(td::DiscPath(td::kMenuDisc)) / "VIDEO_TS";
    const fs::path work = fs::temp_directory_path() / ("kvc_damaged_ifo_" + std::to_string(getpid()));
    const fs::path disc = work / "VIDEO_TS";
    fs::create_directories(disc);
    const char* infoFiles[] = {"VIDEO_TS.IFO", "VTS_01_0.IFO"};
    std::mt19937 random(20261212);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        // Video files are shared; only the IFO pair under attack is rewritten.
        for (const auto& entry : fs::directory_iterator(source)) {
            const fs::path target = disc / entry.path().filename();
            if (entry.path().extension() == ".VOB") {
                if (!fs::exists(target))
                    fs::create_symlink(entry.path(), target);
            } else {
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            }
        }
        const std::string name = infoFiles[random() % 2];
        const int flips = 1 + static_cast<int>(random() % 40);
        for (const std::string& file : {name, name.substr(0, name.size() - 3) + "BUP"}) {
            std::vector<char> bytes = ReadFile(disc / file);
            ASSERT_FALSE(bytes.empty());
            for (int i = 0; i < flips; ++i) {
                // Mostly the headers and first tables, where the structure is.
                const size_t span = random() % 10 < 7 ? std::min<size_t>(bytes.size(), 4096) : bytes.size();
                bytes[random() % span] = static_cast<char>(random() % 256);
            }
            WriteFile(disc / file, bytes);
        }
        if (DVD_DECODER_ConnectDVD(work.c_str()) != 0) {
            ++opened;
            int titles = 0;
            DVD_DECODER_GetTitleNumber2(&titles);
            for (int t = 1; t <= titles && t <= 99; ++t) {
                if (DVD_DECODER_PLayMovie(t) != 1)
                    continue;
                double seconds = 0;
                DVD_DECODER_GetTitleInfo(t - 1, &seconds);
                int chapters = 0, angle = 0, angles = 0;
                DVD_DECODER_GetChapterNumber(t, &chapters);
                DVD_DECODER_GetAspect();
                DVD_DECODER_GetAngles(&angle, &angles);
                for (int i = 0; i < 8; ++i) {
                    if (DVD_DECODER_GetAudioStreams(i) != -1)
                        DVD_DECODER_GetAudioStream(i);
                }
                for (int i = 0; i < 32; ++i) {
                    if (DVD_DECODER_GetStreams(i) != -1)
                        DVD_DECODER_GetStream(i);
                }
            }
        }
        DVD_DECODER_DisconnectDVD();
    }
    fs::remove_all(work);
    // Most damage leaves a disc that still opens: the walk above was exercised.
    EXPECT_GT(opened, 100);
}

} // namespace
