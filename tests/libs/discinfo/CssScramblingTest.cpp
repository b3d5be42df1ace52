// Telling CSS-scrambled title packs from plain ones: single packs built here, the authored discs
// and the scrambled copy of the sample disc that the ScrambledDisc fixture makes.
#include "CssScrambling.h"
#include "TestDiscs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace td = kvc::testdiscs;
using kvc::discinfo::CheckScrambling;
using kvc::discinfo::FirstElementaryPes;
using kvc::discinfo::PackScrambled;
using kvc::discinfo::ScrambledDiscText;
using kvc::discinfo::ScramblingCheck;

namespace {

// Every DVD pack is 2048 bytes; Pack pads to this size and the disc test below steps through files
// by it.
constexpr size_t kPack = 2048;
using Bytes = std::vector<uint8_t>;

// An MPEG-2 pack header with `stuffing` stuffing bytes, the packets, and padding up to 2048 bytes.
Bytes Pack(const std::vector<Bytes>& packets, int stuffing = 0) {
    // Fourteen header bytes; the low three bits of the last one carry the stuffing count, matched
    // by that many 0xFF bytes after it, so stuffing runs from 0 to 7.
    Bytes pack = {0, 0, 1, 0xBA, 0x44, 0,    4,
                  0, 4, 1, 0x01, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing)};
    pack.insert(pack.end(), static_cast<size_t>(stuffing), 0xFF);
    for (const Bytes& p : packets)
        pack.insert(pack.end(), p.begin(), p.end());
    // The padding packet's 6-byte header is counted here, and its length field covers the rest:
    // one 13-byte packet and no stuffing leave 2048 - 27 - 6 = 2015.
    const size_t padding = kPack - pack.size() - 6;
    pack.insert(pack.end(),
                {0, 0, 1, 0xBE, static_cast<uint8_t>(padding >> 8), static_cast<uint8_t>(padding)});
    pack.resize(kPack, 0xFF);
    return pack;
}

// A PES packet of stream `id` with an MPEG-2 header whose first flags byte is `flags`.
Bytes Pes(uint8_t id, uint8_t flags) {
    // The flags byte sits at offset 6, where the cases below set 0x80 for an MPEG-2 header and
    // bits 0x30 for scrambling.
    return {0, 0, 1, id, 0, 7, flags, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
}

// Two packets, named system header and PCI by the cases, which a search for the first elementary
// packet must step over.
const Bytes kNavigation = {0, 0, 1, 0xBB, 0, 2, 0x80, 0x01, 0, 0, 1, 0xBF, 0, 2, 0x00, 0x00};

TEST(CssScrambling, ReadsTheScramblingBitsOfThePacksFirstElementaryPacket) {
    struct Case {
        const char* name;
        Bytes pack;
        bool scrambled;
    };
    Bytes mpeg1 = Pack({Pes(0xE0, 0x90)});
    mpeg1[4] = 0x21; // an MPEG-1 pack header starts "0010"
    Bytes truncated = Pack({Pes(0xE0, 0x90)});
    // Twenty bytes end just before the first packet's flags byte at 14 + 6, so the check must fail
    // without reading past the data.
    truncated.resize(20);
    const std::vector<Case> cases = {
        {"plain video", Pack({Pes(0xE0, 0x81)}), false},
        {"video 01", Pack({Pes(0xE0, 0x81 | 0x10)}), true},
        {"video 10", Pack({Pes(0xE0, 0x80 | 0x20)}), true},
        {"video 11", Pack({Pes(0xE0, 0x80 | 0x30)}), true},
        {"private stream 1", Pack({Pes(0xBD, 0x90)}), true},
        {"MPEG audio", Pack({Pes(0xC0, 0x90)}), true},
        {"after pack stuffing", Pack({Pes(0xE0, 0x90)}, 3), true},
        {"after system header and PCI", Pack({kNavigation, Pes(0xE0, 0x90)}), true},
        {"only the first packet counts", Pack({Pes(0xE0, 0x80), Pes(0xBD, 0x90)}), false},
        {"navigation pack", Pack({kNavigation}), false},
        {"no MPEG-2 header", Pack({Pes(0xE0, 0x10)}), false},
        {"MPEG-1 pack", mpeg1, false},
        {"truncated", truncated, false},
        {"zero bytes", Bytes(kPack, 0), false},
    };
    // Only the first elementary packet's flags decide, so a plain video packet ahead of a
    // scrambled private stream leaves the pack plain.
    for (const Case& c : cases)
        EXPECT_EQ(PackScrambled(c.pack.data(), c.pack.size()), c.scrambled) << c.name;
    const Bytes navigation = Pack({kNavigation, Pes(0xE0, 0x80)}, 2);
    // FirstElementaryPes returns the packet's offset: 14 header bytes, 2 stuffing bytes and the 16
    // navigation bytes put it at 32.
    EXPECT_EQ(FirstElementaryPes(navigation.data(), navigation.size()), 14u + 2u + kNavigation.size());
}

TEST(CssScrambling, TextTellsHowToGetLibdvdcssOrThatItFailed) {
    // A scrambled disc with no descrambler loaded gives the install text.
    EXPECT_EQ(
        ScrambledDiscText(ScramblingCheck{true, false}),
        "This DVD is encrypted (CSS) and cannot be read without libdvdcss.\nOn Debian install it with:\n"
        "sudo apt install libdvd-pkg && sudo dpkg-reconfigure libdvd-pkg");
    // A scrambled disc with the descrambler loaded means decrypting failed, so no install advice
    // is given.
    const std::string failed = ScrambledDiscText(ScramblingCheck{true, true});
    EXPECT_NE(failed.find("libdvdcss could not decrypt it"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("apt install"), std::string::npos) << failed;
}

class CssScramblingDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every disc test here is skipped while a descrambler is loaded, since each one expects
        // descramblerLoaded to be false.
        if (kvc::discinfo::DescramblerLoaded())
            GTEST_SKIP() << "libdvdcss is loaded: the scrambled copy would be handed to it";
    }
};

TEST_F(CssScramblingDiscTest, PlainAndBrokenDiscsAreNotScrambled) {
    // Plain discs in each form (disc folder, VIDEO_TS folder, ISO), a path that does not exist,
    // and every broken source must all report neither scrambling nor a loaded descrambler.
    std::vector<std::string> sources = {
        td::DiscPath(td::kMenuDisc),   td::DiscPath(td::kPalDisc) + "/VIDEO_TS",
        td::DiscPath(td::kSampleDisc), td::DiscPath(td::kMenuIso),
        td::DiscPath("no/such/disc"),
    };
    for (std::string_view bad : td::kBadSources)
        sources.push_back(td::DiscPath(bad));
    for (const std::string& source : sources) {
        const ScramblingCheck check = CheckScrambling(source);
        EXPECT_FALSE(check.scrambled) << source;
        EXPECT_FALSE(check.descramblerLoaded) << source;
    }
}

TEST_F(CssScramblingDiscTest, ScrambledCopyIsScrambledInEveryForm) {
    const std::string sources[] = {
        td::DiscPath(td::kScrambledSampleDisc),
        td::DiscPath(td::kScrambledSampleDisc) + "/VIDEO_TS",
        td::DiscPath(td::kScrambledSampleIso),
    };
    // The disc folder, its VIDEO_TS folder and the ISO image must each be found scrambled.
    for (const std::string& source : sources)
        EXPECT_TRUE(CheckScrambling(source).scrambled) << source;
}

TEST_F(CssScramblingDiscTest, ScramblingBehindAPlainOpeningIsFound) {
    // Discs often open their title set with an unscrambled logo: only the second half of this
    // copy's title video is scrambled.
    const fs::path work = fs::temp_directory_path() / ("kvc_css_half_" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::copy(td::DiscPath(td::kSampleDisc) + "/VIDEO_TS", work / "VIDEO_TS");
    const fs::path video = work / "VIDEO_TS" / "VTS_01_1.VOB";
    // Only whole packs are counted, so a trailing partial pack is left alone.
    const size_t packs = fs::file_size(video) / kPack;
    {
        std::fstream file(video, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> pack(kPack);
        // From the middle pack on, the first packet's flags byte gets bit 0x10, the 01 pattern
        // that the cases above count as scrambled.
        for (size_t i = packs / 2; i < packs; ++i) {
            const auto at = static_cast<std::streamoff>(i * kPack);
            file.seekg(at);
            file.read(pack.data(), kPack);
            const auto pes = FirstElementaryPes(reinterpret_cast<const uint8_t*>(pack.data()), kPack);
            // Packs without an elementary packet, such as navigation packs, are left unchanged.
            if (!pes)
                continue;
            file.seekp(at + static_cast<std::streamoff>(*pes) + 6);
            // The byte comes from the read buffer, so only that one bit changes on disc.
            file.put(static_cast<char>(pack[*pes + 6] | 0x10));
        }
    }
    const bool scrambled = CheckScrambling(work.string()).scrambled;
    fs::remove_all(work);
    EXPECT_TRUE(scrambled);
}

} // namespace
