// The Flash players built beside the executables are real SWF movies: a compressed header that
// agrees with its content, a tag list that ends properly, ActionScript byte code with our player
// class as the main class, and the Flash classes each player needs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Swf {
    std::string error;
    int version = 0;
    std::vector<uint8_t> body; // everything after the 8-byte header, inflated
    std::vector<int> tags;
    std::string abc;         // the DoABC tags' bytes
    std::string symbolClass; // the SymbolClass tags' bytes
};

Swf ReadSwf(const std::string& path) {
    Swf s;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || file[0] != 'C' || file[1] != 'W' || file[2] != 'S') {
        s.error = "not a compressed SWF";
        return s;
    }
    s.version = file[3];
    uint32_t length = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    s.body.resize(length - 8);
    uLongf got = s.body.size();
    if (uncompress(s.body.data(), &got, file.data() + 8, file.size() - 8) != Z_OK || got != s.body.size()) {
        s.error = "the compressed body does not inflate to the length the header gives";
        return s;
    }
    // Frame rectangle: 5 bits of field size, then four fields, padded to a byte.
    size_t nbits = s.body[0] >> 3;
    size_t pos = (5 + 4 * nbits + 7) / 8 + 4; // plus frame rate and frame count
    while (pos + 2 <= s.body.size()) {
        uint16_t head = s.body[pos] | s.body[pos + 1] << 8;
        pos += 2;
        int code = head >> 6;
        size_t len = head & 0x3f;
        if (len == 0x3f) {
            if (pos + 4 > s.body.size())
                break;
            len = s.body[pos] | s.body[pos + 1] << 8 | s.body[pos + 2] << 16 | size_t(s.body[pos + 3]) << 24;
            pos += 4;
        }
        if (pos + len > s.body.size()) {
            s.error = "a tag runs past the end";
            return s;
        }
        s.tags.push_back(code);
        std::string bytes(s.body.begin() + pos, s.body.begin() + pos + len);
        if (code == 82 || code == 72)
            s.abc += bytes;
        if (code == 76)
            s.symbolClass += bytes;
        pos += len;
        if (code == 0)
            break;
    }
    if (pos != s.body.size())
        s.error = "bytes after the end tag or a cut tag list";
    return s;
}

TEST(FlashPlayers, AreRealPlayersOfOurOwn) {
    struct Case {
        const char* file;
        const char* mainClass;
        std::vector<std::string> uses;
    } cases[] = {
        {"flv_player.swf", "FlvPlayer", {"NetStream", "NetConnection", "Video", "togglePause", "file"}},
        {"swf_player.swf", "SwfPlayer", {"Loader", "URLRequest", "movie_name", "player_command"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KVC_RUNTIME_DIR) + "/" + c.file;
        if (!std::ifstream(path).good())
            GTEST_SKIP() << "the players are built only where the Haxe compiler is installed";
        Swf s = ReadSwf(path);
        ASSERT_EQ(s.error, "");
        EXPECT_GE(s.version, 9); // ActionScript 3 needs Flash Player 9 or later
        ASSERT_FALSE(s.tags.empty());
        EXPECT_EQ(s.tags.back(), 0);
        EXPECT_FALSE(s.symbolClass.empty()) << "no document class";
        EXPECT_NE(s.abc.find(c.mainClass), std::string::npos);
        for (const std::string& name : c.uses)
            EXPECT_NE(s.abc.find(name), std::string::npos) << name;
    }
}

} // namespace
