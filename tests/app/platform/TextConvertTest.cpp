#include "TextConvert.h"
#include <gtest/gtest.h>

using namespace kvc;

TEST(TextConvert, RoundTripsAndCutsWithoutSplittingPairs) {
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"; // a, e-acute, euro, clapper board
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83C, 0xDFAC}));
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
    const QString text = FromUtf8(utf8);
    EXPECT_EQ(CutUtf16(text, 4), text.left(3)); // the pair would be split: it goes whole
    EXPECT_EQ(CutUtf16(text, 5), text);
    EXPECT_EQ(CutUtf16(text, 0), QString());
}
