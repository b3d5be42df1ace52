// The drive panel's texts: the unit changes only above a whole GiB or MiB, and used space is what
// the free space leaves of the capacity.
#include "DriveFigures.h"

#include <gtest/gtest.h>

using namespace kvc::devices;

TEST(DriveFiguresTest, TextPicksTheUnitAboveEachBoundary) {
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {2'147'483'648ull, "Capacity: 2.00 GB"},
        {1'073'741'825ull, "Capacity: 1.00 GB"},
        {1'073'741'824ull, "Capacity: 1024.00 MB"}, // exactly 1 GiB is not above it
        {32'010'928'128ull, "Capacity: 29.81 GB"},
        {5'505'024ull, "Capacity: 5.25 MB"},
        {1'048'576ull, "Capacity: 1024.00 KB"},
        {1'536ull, "Capacity: 1.50 KB"},
        {0ull, "Capacity: 0.00 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FigureText(QStringLiteral("Capacity"), c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(FigureText(QStringLiteral("Used"), 3 * 1'048'576ull), QStringLiteral("Used: 3.00 MB"));
    EXPECT_EQ(FigureText(QStringLiteral("Free"), 512), QStringLiteral("Free: 0.50 KB"));
}

TEST(DriveFiguresTest, UsedIsCapacityLessFree) {
    const DriveFigures figures = FiguresFrom({2'147'483'648ull, 536'870'912ull});
    EXPECT_EQ(figures.capacity, 2'147'483'648ull);
    EXPECT_EQ(figures.used, 1'610'612'736ull);
    EXPECT_EQ(figures.free, 536'870'912ull);
    // A file system that reports more free than total space never yields a wrapped-around used.
    const DriveFigures odd = FiguresFrom({100, 200});
    EXPECT_EQ(odd.used, 0u);
    EXPECT_EQ(odd.free, 100u);
}
