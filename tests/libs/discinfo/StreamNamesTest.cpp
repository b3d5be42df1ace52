// Stream descriptions and time codes built from IFO attribute values.
#include "DiscStructure.h"
#include "StreamNames.h"

#include <gtest/gtest.h>

using namespace kvc::discinfo;

TEST(StreamNames, AudioDescriptionFromAttributes) {
    struct Case {
        bool languagePresent;
        uint16_t langCode;
        int format;
        int channels;
        const char* expected;
    };
    const Case cases[] = {
        {true, ('e' << 8) | 'n', 0, 2, "English AC3 2ch"},
        {true, ('f' << 8) | 'r', 2, 2, "French MPEG1 2ch"},
        {true, ('d' << 8) | 'e', 6, 6, "German DTS 6ch"},
        {true, ('j' << 8) | 'a', 4, 2, "Japanese LPCM 2ch"},
        {true, ('E' << 8) | 'S', 3, 1, "Spanish MPEG2 1ch"},
        // The disc says "no language": the code bytes are not trusted.
        {false, ('e' << 8) | 'n', 0, 2, "Unknown AC3 2ch"},
        // A language marked present but written as zero or binary bytes.
        {true, 0, 0, 6, "Unknown AC3 6ch"},
        {true, (0xff << 8) | 0x01, 0, 2, "Unknown AC3 2ch"},
        // A code outside the table shows as the code itself.
        {true, ('x' << 8) | 'x', 0, 2, "xx AC3 2ch"},
        {true, ('e' << 8) | 'n', 5, 2, "English Other 2ch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeAudio(LanguageCode(c.languagePresent, c.langCode), c.format, c.channels),
                  c.expected)
            << c.expected;
    }
}

TEST(StreamNames, SubtitleDescriptionIsTheLanguage) {
    EXPECT_EQ(DescribeSubtitle(LanguageCode(true, ('e' << 8) | 'n')), "English");
    EXPECT_EQ(DescribeSubtitle(LanguageCode(false, 0)), "Unknown");
    EXPECT_EQ(DescribeSubtitle(LanguageCode(true, ('z' << 8) | 'h')), "Chinese");
}

TEST(PlaybackTime, BcdFieldsAndFrameRate) {
    struct Case {
        uint8_t hour, minute, second, frames;
        double expected;
    };
    const Case cases[] = {
        {0x00, 0x02, 0x30, 0xc0, 150.0},                   // NTSC, no frames
        {0x01, 0x59, 0x59, 0x40, 7199.0},                  // PAL, no frames
        {0x00, 0x00, 0x59, 0x40 | 0x24, 59.0 + 24 / 25.0}, // PAL 24 frames = 59.96 s
        {0x00, 0x00, 0x59, 0xc0 | 0x29, 59.0 + 29 * 1001.0 / 30000.0},
        {0x00, 0x01, 0x00, 0x00 | 0x12, 60.0}, // no frame rate: frames not counted
        {0x10, 0x00, 0x00, 0x40, 36000.0},     // hours are BCD too
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PlaybackTimeSeconds(c.hour, c.minute, c.second, c.frames), c.expected, 1e-9)
            << int(c.hour) << ":" << int(c.minute) << ":" << int(c.second);
    }
}
