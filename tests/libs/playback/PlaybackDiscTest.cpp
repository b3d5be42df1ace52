// The playback library on the authored test discs: navigation, information, events,
// decoding, delivery and bad input.
#include "PlaybackHarness.h"
#include "TestDiscs.h"

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kvc::playback::test {
namespace {

namespace td = kvc::testdiscs;

// Turns the name of a test disc into its path on this machine.
std::string Disc(std::string_view name) {
    return td::DiscPath(name);
}

// Counts the current process's threads: /proc/self/task has one entry per thread besides "." and
// "..". Returns 0 when the directory cannot be opened.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

// Scans from the newest event back for the latest time report and returns its whole seconds; -1
// when no time report was seen.
int64_t LastTimeSeconds(const std::vector<NavEvent>& seen) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->code == NavEventCode::kCurrentHmsfTime) {
            return HmsfTimecode::Unpack(static_cast<uint32_t>(it->param1)).TotalSeconds();
        }
    }
    return -1;
}

// Opens the menu disc with a clock that never holds the graph back and plays title 1.
class MenuDiscTitle1 : public ::testing::Test {
protected:
    // Every test of this fixture starts in title 1, played on a leaping clock and entered with a
    // blocking, flushing jump from the menu.
    void SetUp() override {
        ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
        h.Play(std::make_shared<LeapingClock>());
        ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
        ASSERT_EQ(h.control->PlayTitle(1, kCmdBlock | kCmdFlush), kOk);
        ASSERT_TRUE(h.WaitEventCode(NavEventCode::kTitleChange, 1, 10));
    }
    Harness h;
};

TEST(PlaybackDisc, MenuDiscOpensInItsMenuAndTheSecondButtonPlaysTitleTwo) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
    VolumeInfo volume;
    // Volume information can be read before playback starts.
    ASSERT_EQ(h.info->GetDvdVolumeInfo(volume), kOk);
    EXPECT_EQ(volume.titles, td::kMenuTitles.size());
    h.Play(std::make_shared<LeapingClock>());
    // The menu is a still, so the graph holds on it and reports it.
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kStillOn; }, 10));
    Domain domain{};
    ASSERT_EQ(h.info->GetCurrentDomain(domain), kOk);
    // The still may be reached in either domain, so both are accepted.
    EXPECT_TRUE(domain == kDomainFirstPlay || domain == kDomainVideoManagerMenu);
    uint32_t available = 0, selected = 0;
    ASSERT_EQ(h.info->GetCurrentButton(available, selected), kOk);
    EXPECT_EQ(available, uint32_t(td::kMenuButtonCount));
    // Buttons are numbered from 1, and the first is selected when the menu opens.
    EXPECT_EQ(selected, 1u);

    // Moving down takes the selection from button 1 to button 2.
    ASSERT_EQ(h.control->SelectRelativeButton(kButtonLower), kOk);
    ASSERT_EQ(h.info->GetCurrentButton(available, selected), kOk);
    EXPECT_EQ(selected, 2u);
    ASSERT_EQ(h.control->ActivateButton(), kOk);
    // kMenuButtonTitles is indexed from 0, so entry 1 is the title of button 2.
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kTitleChange, td::kMenuButtonTitles[1], 10));
    ASSERT_EQ(h.info->GetCurrentDomain(domain), kOk);
    EXPECT_EQ(domain, kDomainTitle);
    PlaybackLocation where;
    ASSERT_EQ(h.info->GetCurrentLocation(where), kOk);
    EXPECT_EQ(where.title, 2u);
    // Buttons only exist in the menu.
    EXPECT_NE(h.control->ActivateButton(), kOk);
}

TEST(PlaybackDisc, MenuHighlightIsDrawnInTheDiscColoursAndFollowsTheSelection) {
    Harness h(Harness::Rect{206, 260, 513, 265}); // top edge of button 2's highlight frame
    ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
    h.Play(std::make_shared<LeapingClock>());
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kStillOn; }, 10));
    ASSERT_TRUE(h.WaitMedia([&] { return !h.frames.empty(); }, 5));
    double unselectedU;
    {
        std::lock_guard lock(h.mutex);
        // The colour sampled before the selection moved: button 2 not yet highlighted.
        unselectedU = h.frames.back().captionU;
    }
    // Dropped so the check below sees only frames drawn after the selection change.
    h.ClearMedia();
    ASSERT_EQ(h.control->SelectRelativeButton(kButtonLower), kOk);
    // The still menu is drawn again with the highlight on button 2: yellow, so low U.
    ASSERT_TRUE(h.WaitMedia([&] { return !h.frames.empty(); }, 5));
    std::lock_guard lock(h.mutex);
    // Below 80 for the yellow highlight, against above 100 before it.
    EXPECT_LT(h.frames.back().captionU, 80.0);
    EXPECT_GT(unselectedU, 100.0);
}

TEST_F(MenuDiscTitle1, ReportsChaptersAndTheirStarts) {
    uint32_t chapters = 0;
    ASSERT_EQ(h.info->GetNumberOfChapters(1, chapters), kOk);
    // The count matches the authored title.
    EXPECT_EQ(chapters, uint32_t(td::kMenuTitles[0].chapterCount));
    HmsfTimecode total;
    uint32_t flags = 0;
    ASSERT_EQ(h.info->GetTotalTitleTime(total, flags), kOk);
    // The program chain's stated length (authoring may round it by a frame).
    EXPECT_NEAR(total.TotalSeconds(), td::kMenuTitles[0].pgcSeconds, 1)
        << int(total.hours) << ":" << int(total.minutes) << ":" << int(total.seconds) << "."
        << int(total.frames);
    // Title 1's timecode flag states 30 frames a second.
    EXPECT_TRUE(flags & kTimecode30fps);

    // Each chapter's start in title time, as the program chain's cells add up.
    std::vector<uint64_t> starts;
    uint64_t length = 0;
    // Starts and length come in 90 kHz ticks, so dividing by 90000 gives seconds, checked to
    // within 0.05 s.
    ASSERT_EQ(h.info->GetChapterTimes(1, starts, length), kOk);
    ASSERT_EQ(starts.size(), size_t(chapters));
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i] / 90000.0, td::kMenuTitles[0].chapterPgcSeconds[i], 0.05)
            << "chapter " << i + 1;
    EXPECT_NEAR(length / 90000.0, td::kMenuTitles[0].pgcSeconds, 0.05);
    // A title not on the disc is refused as a bad argument.
    EXPECT_EQ(h.info->GetChapterTimes(9, starts, length), kInvalidArg);

    // Chapter 2 starts on its own when playback crosses 50 s.
    ASSERT_EQ(h.control->PlayAtTime(HmsfTimecode{0, 0, 46, 0}, kCmdBlock | kCmdFlush), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kChapterStart, 2, 20));
    const int64_t atChapter2 = LastTimeSeconds(h.seen);
    // The last time report before chapter 2 starts lies between 43 s and chapter 2's start.
    EXPECT_GE(atChapter2, 43);
    EXPECT_LE(atChapter2, td::kMenuTitles[0].chapterPgcSeconds[1]);

    // Cleared so that LastTimeSeconds below sees only reports made after the chapter jump.
    h.seen.clear();
    ASSERT_EQ(h.control->PlayChapterInTitle(1, 3, kCmdBlock), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kChapterStart, 3, 10));
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kCurrentHmsfTime; }, 10));
    // Playback begins within a second of chapter 3's stated start.
    EXPECT_NEAR(double(LastTimeSeconds(h.seen)), td::kMenuTitles[0].chapterPgcSeconds[2], 1.0);
    PlaybackLocation where;
    ASSERT_EQ(h.info->GetCurrentLocation(where), kOk);
    EXPECT_EQ(where.chapter, 3u);
}

TEST_F(MenuDiscTitle1, PlayAtTimeReportsTimeEventsFromThatTimeEverySecond) {
    // 0:01:00.00 is 60 s of title time.
    ASSERT_EQ(h.control->PlayAtTime(HmsfTimecode{0, 1, 0, 0}, kCmdBlock | kCmdFlush), kOk);
    h.seen.clear();
    std::vector<uint32_t> seconds;
    ASSERT_TRUE(h.WaitEvent(
        [&](const NavEvent& e) {
            if (e.code == NavEventCode::kCurrentHmsfTime) {
                seconds.push_back(HmsfTimecode::Unpack(uint32_t(e.param1)).TotalSeconds());
            }
            // The predicate records each time report and ends the wait after ten.
            return seconds.size() >= 10;
        },
        20));
    // An event or two posted just before the jump may still be queued; then the new place.
    const auto from = std::find_if(seconds.begin(), seconds.end(), [](uint32_t s) { return s >= 59; });
    ASSERT_LE(from - seconds.begin(), 2);
    // The new place starts no later than 61 s.
    EXPECT_LE(*from, 61u);
    for (auto it = from + 1; it != seconds.end(); ++it) {
        // Then one report for each second, with no gaps and no repeats.
        EXPECT_EQ(*it, *(it - 1) + 1) << "at event " << (it - seconds.begin());
    }
}

TEST_F(MenuDiscTitle1, SwitchingTheAudioStreamChangesTheDeliveredAudio) {
    // Beep power of the left channel from a block on; fromIndex is an index into h.blocks.
    auto beepPower = [&](size_t fromIndex, double seconds) {
        double p1 = 0, p2 = 0;
        const int64_t until = h.blocks[fromIndex].time + int64_t(seconds * 1e7);
        for (size_t i = fromIndex; i < h.blocks.size() && h.blocks[i].time < until; ++i) {
            p1 += h.blocks[i].power1k;
            p2 += h.blocks[i].power2k;
        }
        return std::pair{p1, p2};
    };
    auto spanAtLeast = [&](size_t fromIndex, double seconds) {
        // False while fromIndex is past the end, so a wait keeps going until the new stream has
        // appeared.
        return fromIndex < h.blocks.size() && h.blocks.back().time - h.blocks[fromIndex].time > seconds * 1e7;
    };
    h.ClearMedia();
    ASSERT_TRUE(h.WaitMedia([&] { return spanAtLeast(0, 3); }, 20));
    {
        std::lock_guard lock(h.mutex);
        auto [ac3At1k, ac3At2k] = beepPower(0, 3);
        // The first stream's beep is at 1 kHz: ten times more power there than at 2 kHz.
        EXPECT_GT(ac3At1k, 10 * ac3At2k);
    }

    // Stream 1 becomes current as soon as the blocking command returns.
    ASSERT_EQ(h.control->SelectAudioStream(1, kCmdBlock), kOk);
    uint32_t available = 0, current = 0;
    ASSERT_EQ(h.info->GetCurrentAudio(available, current), kOk);
    EXPECT_EQ(available, 2u);
    EXPECT_EQ(current, 1u);
    AudioAttributes attr;
    ASSERT_EQ(h.info->GetAudioAttributes(1, attr), kOk);
    // Stream 1 is the French MPEG-1 stream.
    EXPECT_STREQ(attr.language, "fr");
    EXPECT_EQ(attr.format, kAudioFormatMpeg1);
    h.ClearMedia();
    // Packets of the old stream already queued play out first; how many depends on how far the
    // reader ran ahead of the sound decoder, so wait for the first block of the new stream.
    auto isNewBeep = [](const AudioRecord& b) { return b.power2k > 1000 && b.power2k > 10 * b.power1k; };
    size_t switched = 0;
    ASSERT_TRUE(h.WaitMedia(
        [&] {
            // switched persists across predicate calls, so each call resumes the scan where the
            // last one stopped instead of starting over.
            while (switched < h.blocks.size() && !isNewBeep(h.blocks[switched])) {
                ++switched;
            }
            // Four seconds of audio from the first new block on.
            return spanAtLeast(switched, 4);
        },
        30))
        << "the new stream was not heard";
    std::lock_guard lock(h.mutex);
    // From there on it is the new stream only: the old one does not come back.
    auto [mpegAt1k, mpegAt2k] = beepPower(switched, 4);
    // The new stream's 2 kHz beep outweighs 1 kHz tenfold over those four seconds.
    EXPECT_GT(mpegAt2k, 10 * mpegAt1k);
    // Whatever the stream's own format, every block arrives as 48 kHz stereo.
    for (const AudioRecord& b : h.blocks) {
        ASSERT_EQ(b.rate, 48000);
        ASSERT_EQ(b.channels, 2);
    }
}

TEST_F(MenuDiscTitle1, MenuCallsReachTheMenuAndResumeReturnsToTheTitle) {
    // Cross a cell boundary first: until the first cell after a jump out of a still menu ends,
    // libdvdnav still carries that menu's skipped still and would skip the next one too.
    ASSERT_EQ(h.control->PlayAtTime(HmsfTimecode{0, 0, 47, 0}, kCmdBlock | kCmdFlush), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kChapterStart, 2, 20));
    ASSERT_EQ(h.control->ShowMenu(kMenuRoot, kCmdBlock | kCmdFlush), kOk);
    // Right after ShowMenu, before the menu is read, a chapter jump is refused as inhibited.
    EXPECT_EQ(h.control->PlayNextChapter(kCmdBlock), kOperationInhibited) << "before the menu is read";
    ASSERT_TRUE(h.WaitEvent(
        [](const NavEvent& e) {
            // The root menu may lie in either menu domain, so both are accepted.
            return e.code == NavEventCode::kDomainChange &&
                   (e.param1 == kDomainVideoManagerMenu || e.param1 == kDomainVideoTitleSetMenu);
        },
        10));
    uint32_t available = 0, selected = 0;
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kStillOn; }, 10));
    ASSERT_EQ(h.info->GetCurrentButton(available, selected), kOk);
    EXPECT_EQ(available, uint32_t(td::kMenuButtonCount));
    // Chapter and time jumps belong to titles.
    EXPECT_EQ(h.control->PlayAtTime(HmsfTimecode{0, 0, 5, 0}, kCmdBlock), kInvalidDomain);
    // Cleared so LastTimeSeconds below sees only reports made after Resume.
    h.seen.clear();
    ASSERT_EQ(h.control->Resume(kCmdBlock | kCmdFlush), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainTitle, 10));
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kCurrentHmsfTime; }, 10));
    PlaybackLocation where;
    ASSERT_EQ(h.info->GetCurrentLocation(where), kOk);
    EXPECT_EQ(where.title, 1u);
    // The jump was to 47 s, so a report of at least 45 s means playback resumed near there.
    EXPECT_GE(LastTimeSeconds(h.seen), 45); // back where it left, not at the start
}

// Frames at 3 to 5 s of title 1 lie inside its first caption (2.5 to 5.5 s).
class CaptionTest : public ::testing::TestWithParam<bool> {};

TEST_P(CaptionTest, CaptionPixelsShowExactlyWhenSubtitlesAreOn) {
    // true plays with subtitles on, false with them off.
    const bool on = GetParam();
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
    h.Play(std::make_shared<LeapingClock>());
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
    // The state is set before the title starts, so it holds from the first picture.
    ASSERT_EQ(h.control->SetSubpictureState(on, kCmdBlock), kOk);
    ASSERT_EQ(h.control->PlayTitle(1, kCmdBlock | kCmdFlush), kOk);
    h.ClearMedia();
    // More than 200 pictures reach well past the 5 s mark.
    ASSERT_TRUE(h.WaitMedia([&] { return h.frames.size() > 200; }, 20));
    uint32_t count = 0, current = 0;
    bool disabled = !on;
    ASSERT_EQ(h.info->GetCurrentSubpicture(count, current, disabled), kOk);
    // Title 1 has one subpicture stream, and its disabled state follows the setting.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(disabled, !on);
    std::lock_guard lock(h.mutex);
    // Times are counted from the first picture after ClearMedia, in 100-ns units, so dividing by
    // 1e7 gives seconds.
    const int64_t first = h.frames.front().start;
    int inside = 0, yellow = 0, before = 0, yellowBefore = 0;
    std::string misses;
    for (const FrameRecord& f : h.frames) {
        const double t = (f.start - first) / 1e7;
        // Yellow shows as low U with bright luma.
        const bool isYellow = f.captionU < 80 && f.captionLuma > 150;
        // From 3 to 5 s, inside the caption with a margin at both ends; frames between 2.3 and 3 s
        // and after 5 s are not checked.
        if (t >= 3.0 && t <= 5.0) {
            ++inside;
            yellow += isYellow;
            if (isYellow != on) {
                misses += " " + std::to_string(t) + "s(Y " + std::to_string(int(f.captionLuma)) + " U " +
                          std::to_string(int(f.captionU)) + ")";
            }
        } else if (t < 2.3) {
            ++before;
            yellowBefore += isYellow;
        }
    }
    // At least 50 pictures must fall inside the window for the count to mean anything.
    ASSERT_GT(inside, 50);
    // With subtitles on every picture in the window is yellow, with them off none is; misses names
    // each picture that disagreed.
    EXPECT_EQ(yellow, on ? inside : 0) << misses;
    EXPECT_EQ(yellowBefore, 0) << "of " << before;
}

INSTANTIATE_TEST_SUITE_P(SubtitlesOnAndOff, CaptionTest, ::testing::Bool());

struct FormatCase {
    std::string_view disc;
    int width, height;
    uint32_t aspectX, aspectY;
    // A duration that is not a whole number of ticks comes out as frameTicks or frameTicks + 1,
    // and the checks below allow both.
    int64_t frameTicks; // 100-ns units, rounded down
};

// Parameterised by the discs listed below.
class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, FramesAndAudioArriveInTheDiscsFormatOnARisingTimeLine) {
    const FormatCase& c = GetParam();
    Harness h;
    ASSERT_TRUE(h.Open(Disc(c.disc)));
    h.Play(std::make_shared<LeapingClock>());
    // The menu disc waits in its menu until title 2 is chosen; other discs are expected to reach a
    // title without a command.
    if (c.disc == td::kMenuDisc) {
        ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
        ASSERT_EQ(h.control->PlayTitle(2, kCmdBlock | kCmdFlush), kOk);
    }
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainTitle, 10));
    h.ClearMedia();
    // Enough pictures and audio blocks to check the timing over a long stretch.
    ASSERT_TRUE(h.WaitMedia([&] { return h.frames.size() > 300 && h.blocks.size() > 100; }, 20))
        << h.frames.size() << " pictures, " << h.blocks.size() << " audio blocks";
    VideoAttributes attr;
    ASSERT_EQ(h.info->GetCurrentVideoAttributes(attr), kOk);
    EXPECT_EQ(attr.sourceWidth, uint32_t(c.width));
    EXPECT_EQ(attr.sourceHeight, uint32_t(c.height));
    EXPECT_EQ(attr.aspectX, c.aspectX);
    EXPECT_EQ(attr.aspectY, c.aspectY);
    std::lock_guard lock(h.mutex);
    for (size_t i = 0; i < h.frames.size(); ++i) {
        const FrameRecord& f = h.frames[i];
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        // Every start time is positive.
        ASSERT_GT(f.start, 0);
        // Each picture lasts one frame duration, give or take the rounding tick.
        ASSERT_GE(f.end - f.start, c.frameTicks);
        ASSERT_LE(f.end - f.start, c.frameTicks + 1);
        if (i > 0) {
            // Starts advance by exactly one frame duration, so no picture is dropped or repeated.
            const int64_t step = f.start - h.frames[i - 1].start;
            ASSERT_GE(step, c.frameTicks) << "frame " << i;
            ASSERT_LE(step, c.frameTicks + 1) << "frame " << i;
        }
    }
    for (const AudioRecord& b : h.blocks) {
        ASSERT_EQ(b.rate, 48000);
        ASSERT_EQ(b.channels, 2);
        ASSERT_GT(b.samples, 0);
    }
    // Audio and video share the time line: audio is found beside a picture in the middle.
    const int64_t middle = h.frames[h.frames.size() / 2].start;
    EXPECT_TRUE(std::any_of(h.blocks.begin(), h.blocks.end(),
                            [&](const AudioRecord& b) { return std::llabs(b.time - middle) < 1000000; }));
}

// The menu disc is 720x480 at 4:3 and the PAL disc 720x576 at 16:9, each with its own frame
// duration.
INSTANTIATE_TEST_SUITE_P(Discs, FormatTest,
                         ::testing::Values(FormatCase{td::kMenuDisc, 720, 480, 4, 3, 333666},
                                           FormatCase{td::kPalDisc, 720, 576, 16, 9, 400000}));

TEST(PlaybackDisc, IsoImageAndTheVideoTsFolderItselfOpen) {
    // The same disc as an image file, and given as its VIDEO_TS folder rather than the folder
    // above it.
    for (const std::string& path : {Disc(td::kMenuIso), Disc(td::kMenuDisc) + "/VIDEO_TS"}) {
        Harness h;
        ASSERT_TRUE(h.Open(path)) << path;
        h.Play(std::make_shared<LeapingClock>());
        EXPECT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10)) << path;
    }
}

TEST(PlaybackDisc, BadSourcesFailTheOpenOrReportAnErrorAndStop) {
    // A bad source may fail the open; that outcome passes at once.
    for (std::string_view bad : td::kBadSources) {
        SCOPED_TRACE(std::string(bad));
        Harness h;
        if (!h.Open(Disc(bad))) {
            continue;
        }
        h.Play(std::make_shared<LeapingClock>());
        // Whatever the damage, the graph ends in a reported error or warning, or a stop, in bounded time.
        bool reported = h.WaitEvent(
            [](const NavEvent& e) {
                return e.code == NavEventCode::kError || e.code == NavEventCode::kWarning ||
                       (e.code == NavEventCode::kDomainChange && e.param1 == kDomainVideoManagerMenu);
            },
            20);
        // When the wait ended on reaching the menu, the damage is looked for by playing title 1.
        if (reported && h.seen.back().code == NavEventCode::kDomainChange) {
            // The menu may still be readable: the damage shows when the title plays.
            h.control->PlayTitle(1, kCmdBlock | kCmdFlush);
            reported = h.WaitEvent(
                [](const NavEvent& e) {
                    return e.code == NavEventCode::kError || e.code == NavEventCode::kWarning ||
                           e.code == NavEventCode::kPlaybackStopped;
                },
                20);
        }
        EXPECT_TRUE(reported);
    }
}

TEST(PlaybackDisc, TitleJumpsAnswerOperationInhibitedThroughTheTestSeam) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
    h.Play(std::make_shared<LeapingClock>());
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
    // The seam makes title jumps answer inhibited; it is cleared again before the test ends, so
    // later tests are unaffected.
    testing::SetPlayTitleInhibited(true);
    EXPECT_EQ(h.control->PlayTitle(1, kCmdBlock), kOperationInhibited);
    // A chapter jump into a title is refused by the same seam.
    EXPECT_EQ(h.control->PlayChapterInTitle(1, 2, kCmdBlock), kOperationInhibited);
    testing::SetPlayTitleInhibited(false);
    // With the seam cleared the same jump succeeds.
    EXPECT_EQ(h.control->PlayTitle(1, kCmdBlock), kOk);
}

// A chapter jump in a menu is refused: the navigator would abort the whole program on it. In the
// title the same jumps work.
TEST(PlaybackDisc, ChapterJumpsOnlyInATitle) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
    h.Play(std::make_shared<LeapingClock>());
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
    // In the menu both directions are refused as inhibited.
    EXPECT_EQ(h.control->PlayNextChapter(kCmdBlock), kOperationInhibited);
    EXPECT_EQ(h.control->PlayPrevChapter(kCmdBlock), kOperationInhibited);
    ASSERT_EQ(h.control->PlayTitle(1, kCmdBlock | kCmdFlush), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainTitle, 10));
    // In the title the same jump works.
    EXPECT_EQ(h.control->PlayNextChapter(kCmdBlock), kOk);
    // The root menu, entered from the title: there the navigator used to abort.
    ASSERT_EQ(h.control->ShowMenu(kMenuRoot, kCmdBlock | kCmdFlush), kOk);
    // Right after ShowMenu, before the menu is read, the jump is refused.
    EXPECT_EQ(h.control->PlayNextChapter(kCmdBlock), kOperationInhibited) << "before the menu is read";
    ASSERT_TRUE(h.WaitEvent(
        [](const NavEvent& e) { return e.code == NavEventCode::kDomainChange && e.param1 != kDomainTitle; },
        10));
    // Once the menu domain is reported, both directions are still refused.
    EXPECT_EQ(h.control->PlayNextChapter(kCmdBlock), kOperationInhibited);
    EXPECT_EQ(h.control->PlayPrevChapter(kCmdBlock), kOperationInhibited);
}

// A title jump made the moment the menu is entered, and a second jump right behind it (as the
// title search does), must still report the title domain: an event on its way to the host when
// the second jump flushes the queue was once dropped, and the host never saw the title begin.
TEST(PlaybackDisc, TitleJumpsStraightFromTheMenuAlwaysReportTheTitleDomain) {
    struct Case {
        const char* name;
        bool chapterJumpToo;
    };
    for (const Case c : {Case{"PlayTitle", false}, Case{"PlayTitle then PlayChapterInTitle", true}}) {
        // Sixty runs a case, so the second jump meets the queued event at many different moments.
        for (int run = 0; run < 60; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            Harness h;
            ASSERT_TRUE(h.Open(Disc(td::kMenuDisc)));
            // nullptr leaves the default real-time clock.
            h.Play(nullptr);
            ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainVideoManagerMenu, 10));
            // Without kCmdBlock the call returns at once, so a second jump can follow right behind
            // it.
            ASSERT_EQ(h.control->PlayTitle(2, kCmdFlush), kOk);
            if (c.chapterJumpToo) {
                ASSERT_EQ(h.control->PlayChapterInTitle(2, 1, kCmdFlush), kOk);
            }
            // Both cases must report the title domain within 5 s.
            ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainTitle, 5));
            Domain domain{};
            ASSERT_EQ(h.info->GetCurrentDomain(domain), kOk);
            EXPECT_EQ(domain, kDomainTitle);
        }
    }
}

TEST(PlaybackDisc, StopDiscardsQueuedEventsAndStopMediaEndsDelivery) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kPalDisc)));
    h.Play(nullptr); // real time: events keep coming while we look
    ASSERT_TRUE(h.WaitMedia([&] { return h.frames.size() > 10; }, 10));
    // Some time of real playback, so events and pictures are in flight when delivery is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // From this call on, the picture count must not grow.
    KVStopMedia();
    size_t delivered;
    {
        std::lock_guard lock(h.mutex);
        delivered = h.frames.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(h.mutex);
        EXPECT_EQ(h.frames.size(), delivered) << "a picture was delivered after KVStopMedia";
    }
    // Stop must also empty the event queue: nothing arrives within 200 ms.
    ASSERT_EQ(h.mc->Stop(), kOk);
    NavEvent e;
    EXPECT_EQ(h.events->GetEvent(e, 200), kTimeout);
}

TEST(PlaybackDisc, RunAfterAResettingStopPlaysTheDiscFromItsStartAgain) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kPalDisc)));
    h.Play(std::make_shared<LeapingClock>());
    ASSERT_TRUE(h.WaitEvent(
        [](const NavEvent& e) {
            // Compares only the seconds field of the timecode, not the total.
            return e.code == NavEventCode::kCurrentHmsfTime &&
                   HmsfTimecode::Unpack(uint32_t(e.param1)).seconds >= 20;
        },
        20));
    // The option is set only for this one stop and cleared right after it.
    ASSERT_EQ(h.control->SetOption(kOptionResetOnStop, true), kOk);
    ASSERT_EQ(h.mc->Stop(), kOk);
    ASSERT_EQ(h.control->SetOption(kOptionResetOnStop, false), kOk);
    Domain domain{};
    ASSERT_EQ(h.info->GetCurrentDomain(domain), kOk);
    // A resetting stop leaves the navigator in the stop domain.
    EXPECT_EQ(domain, kDomainStop);
    h.seen.clear();
    h.ClearMedia();
    ASSERT_EQ(h.mc->Run(), kOk);
    ASSERT_TRUE(h.WaitEventCode(NavEventCode::kDomainChange, kDomainTitle, 10));
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kCurrentHmsfTime; }, 10));
    // Played again from the start: the first time report is at 2 s or earlier.
    EXPECT_LE(LastTimeSeconds(h.seen), 2);
    EXPECT_TRUE(h.WaitMedia([&] { return h.frames.size() > 10; }, 10));
}

TEST(PlaybackDisc, OpenPlayStopAndCloseTwentyTimesLeavesNoThreadBehind) {
    // Counted before this test's first Harness exists.
    const int before = ThreadCount();
    for (int i = 0; i < 20; ++i) {
        Harness h;
        // Alternates the two discs; every third run, starting with the first, uses the real-time
        // clock, the others a leaping clock.
        ASSERT_TRUE(h.Open(Disc(i % 2 ? td::kPalDisc : td::kMenuDisc)));
        h.Play(i % 3 ? std::make_shared<LeapingClock>() : nullptr);
        ASSERT_TRUE(h.WaitMedia([&] { return !h.frames.empty(); }, 10));
        h.Close();
    }
    // Twenty cycles must leave the thread count exactly where it started.
    EXPECT_EQ(ThreadCount(), before);
}

// A clock at a multiple of real time, as the player's fast-forward clock runs.
class ScaledClock : public ReferenceClock {
public:
    // The clock starts at the current monotonic time, so at first it agrees with real time and
    // then draws ahead.
    explicit ScaledClock(double scale) : m_scale(scale), m_start(MonotonicNow()) {}
    ~ScaledClock() override { StopScheduler(); }

protected:
    // Elapsed real time times the scale: with scale 8, one real second after start the clock reads
    // start plus eight seconds.
    int64_t GetPrivateTime() override { return m_start + int64_t((MonotonicNow() - m_start) * m_scale); }

private:
    const double m_scale;
    const int64_t m_start;
};

class RecordingVideoSink : public IVideoSink {
public:
    // Counts presented pictures and keeps the last destination and aspect; the source rectangle is
    // ignored.
    void PresentPicture(const VideoPicture& picture, const Rect&, const Rect& dest) override {
        std::lock_guard lock(mutex);
        ++presented;
        lastDest = dest;
        lastAspectX = picture.aspectX;
    }
    void SetWindowPosition(const Rect& position) override {
        std::lock_guard lock(mutex);
        windowPos = position;
    }
    // A null bitmap means no overlay, as the zero-alpha step below shows.
    void SetOverlay(std::shared_ptr<const AlphaBitmap> bitmap) override {
        std::lock_guard lock(mutex);
        overlay = std::move(bitmap);
    }
    std::mutex mutex;
    std::shared_ptr<const AlphaBitmap> overlay;
    int presented = 0;
    Rect lastDest, windowPos;
    uint32_t lastAspectX = 0;
};

TEST(PlaybackDisc, PresentationFollowsTheClockIntoTheSinksAndPauseHoldsIt) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kPalDisc)));
    auto sink = std::make_shared<RecordingVideoSink>();
    auto audioSink = std::make_shared<NullAudioSink>();
    // The sinks and the window position are given before playback starts.
    ASSERT_EQ(h.window->SetVideoSink(sink), kOk);
    ASSERT_EQ(h.window->SetWindowPosition(0, 0, 640, 360), kOk);
    ASSERT_EQ(h.audio->SetAudioSink(audioSink), kOk);
    // -2000 is accepted and reaches the sink; 100 is refused as a bad argument.
    ASSERT_EQ(h.audio->PutVolume(-2000), kOk);
    EXPECT_EQ(h.audio->PutVolume(100), kInvalidArg);
    h.videoAnswer = 1;
    h.audioAnswer = 0; // play
    h.Play(nullptr);   // the default real-time clock; the harness sets the destination
    ASSERT_TRUE(h.WaitMedia([&] { return h.frames.size() > 5; }, 10));
    // 1.2 s at 25 pictures a second is about 30 pictures, well inside the bounds below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    {
        std::lock_guard lock(sink->mutex);
        // 25 pictures a second: paced by the clock, not delivered as fast as they decode.
        EXPECT_GT(sink->presented, 15);
        EXPECT_LT(sink->presented, 60);
        // The destination is the picture's own 720 width, separate from the 640 window position
        // given above.
        EXPECT_EQ(sink->lastDest.width, 720);
        EXPECT_EQ(sink->windowPos.width, 640);
        // The PAL disc is 16:9.
        EXPECT_EQ(sink->lastAspectX, 16u);
    }
    AlphaBitmap frame;
    frame.width = 4;
    frame.height = 2;
    // A 4x2 bitmap has 8 pixels; pixels[7] is the last.
    frame.pixels.assign(8, 0xFFFF0000u);
    frame.alpha = 0.5f;
    ASSERT_EQ(h.mixer->SetAlphaBitmap(frame), kOk);
    {
        std::lock_guard lock(sink->mutex);
        // The overlay reaches the sink during SetAlphaBitmap itself: it is checked without
        // waiting.
        ASSERT_NE(sink->overlay, nullptr);
        EXPECT_EQ(sink->overlay->pixels[7], 0xFFFF0000u);
    }
    frame.alpha = 0.f; // zero alpha takes the overlay away
    ASSERT_EQ(h.mixer->SetAlphaBitmap(frame), kOk);
    {
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(sink->overlay, nullptr);
    }
    EXPECT_EQ(audioSink->rate, 48000);
    EXPECT_EQ(audioSink->channels, 2);
    EXPECT_EQ(audioSink->volume, -2000);
    // More than 20000 frames at 48000 a second is more than 0.4 s of played audio.
    EXPECT_GT(audioSink->frames.load(), 20000u);

    ASSERT_EQ(h.control->Pause(true), kOk);
    // Pictures already on their way may still be shown; the count is taken after 200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int atPause;
    {
        std::lock_guard lock(sink->mutex);
        atPause = sink->presented;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    {
        std::lock_guard lock(sink->mutex);
        // Not one picture in 600 ms of pause.
        EXPECT_EQ(sink->presented, atPause);
    }
    ASSERT_EQ(h.control->Pause(false), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::lock_guard lock(sink->mutex);
    // At 25 a second, 600 ms after the pause ends should bring about 15 pictures; more than 5 must
    // arrive.
    EXPECT_GT(sink->presented, atPause + 5);
}

TEST(PlaybackDisc, TimeEventsFollowAClockRunningEightTimesRealTime) {
    Harness h;
    ASSERT_TRUE(h.Open(Disc(td::kPalDisc)));
    h.Play(std::make_shared<ScaledClock>(8.0));
    ASSERT_TRUE(h.WaitEvent([](const NavEvent& e) { return e.code == NavEventCode::kCurrentHmsfTime; }, 10));
    const auto t0 = std::chrono::steady_clock::now();
    // Title time and wall time are both taken at the same moment.
    const int64_t first = LastTimeSeconds(h.seen);
    // The predicate never holds, so this only gathers events for 1.5 s.
    h.WaitEvent([](const NavEvent&) { return false; }, 1.5);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int64_t last = LastTimeSeconds(h.seen);
    // Far faster than real time (a loaded machine may decode a little behind the clock), and
    // never ahead of the clock.
    EXPECT_GE(double(last - first), 4.0 * wall) << "wall " << wall;
    EXPECT_LE(double(last - first), 8.0 * wall + 2.0) << "wall " << wall;
    // Every second of title time is reported on the way.
    std::vector<uint32_t> seconds;
    for (const NavEvent& e : h.seen) {
        if (e.code == NavEventCode::kCurrentHmsfTime) {
            seconds.push_back(HmsfTimecode::Unpack(uint32_t(e.param1)).TotalSeconds());
        }
    }
    for (size_t i = 1; i < seconds.size(); ++i) {
        // Consecutive reports differ by exactly one second even at eight times real time.
        EXPECT_EQ(seconds[i], seconds[i - 1] + 1);
    }
}

TEST(PlaybackDisc, CssScrambledDiscFailsTheOpenWithALogLine) {
    // A copy of the PAL disc whose first packs carry the PES scrambling bits, as an encrypted
    // disc read without a CSS library does.
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kvc_css_" + std::to_string(getpid()));
    fs::create_directories(dir / "VIDEO_TS");
    // The information files are copied unchanged; only the first title VOB is altered.
    for (const char* f : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        fs::copy_file(fs::path(Disc(td::kPalDisc)) / "VIDEO_TS" / f, dir / "VIDEO_TS" / f);
    }
    {
        std::ifstream in(fs::path(Disc(td::kPalDisc)) / "VIDEO_TS" / "VTS_01_1.VOB", std::ios::binary);
        // Only the first 64 sectors of 2048 bytes are copied, so the altered VOB holds just these.
        std::vector<char> head(64 * 2048);
        in.read(head.data(), std::streamsize(head.size()));
        for (size_t block = 0; block < 64; ++block) {
            char* b = head.data() + block * 2048;
            // An MPEG-2 pack header is 14 bytes plus the stuffing count in the low three bits of
            // byte 13; the PES packet starts right after it.
            const size_t pes = 14 + (b[13] & 7);
            // After the 00 00 01 start code, byte 3 is the stream id; only packets with the id
            // compared here are changed, at the flags byte after the PES length.
            if (uint8_t(b[pes + 3]) == 0xE0) {
                b[pes + 6] = char(uint8_t(b[pes + 6]) | 0x10);
            }
        }
        std::ofstream out(dir / "VIDEO_TS" / "VTS_01_1.VOB", std::ios::binary);
        out.write(head.data(), std::streamsize(head.size()));
    }
    std::vector<std::string> lines;
    // Collects log lines during Open; the logger is cleared right after, before lines goes out of
    // scope.
    SetPlaybackLogger([&](int, const char* line) { lines.emplace_back(line); });
    Harness h;
    EXPECT_FALSE(h.Open(dir.string()));
    SetPlaybackLogger(nullptr);
    // The temporary copy is removed before the result is checked.
    fs::remove_all(dir);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // One log line must name both the encryption and the library.
        return l.find("CSS-encrypted") != std::string::npos && l.find("libdvdcss") != std::string::npos;
    }));
}

TEST(PlaybackDisc, ScrambledDiscFailsTheOpenWithTheTextForTheUser) {
    for (const std::string_view source : {td::kScrambledSampleDisc, td::kScrambledSampleIso}) {
        SCOPED_TRACE(source);
        Harness h;
        EXPECT_FALSE(h.Open(Disc(source)));
        // rfind from position 0 finds the text only as a prefix, so this checks what the text
        // starts with.
        EXPECT_EQ(KVOpenFailureText().rfind("This DVD is encrypted (CSS)", 0), 0u) << KVOpenFailureText();
        // A plain disc opens and leaves no reason behind; neither does a failure of another kind.
        EXPECT_TRUE(h.Open(Disc(td::kSampleDisc)));
        // A successful open clears the failure text.
        EXPECT_EQ(KVOpenFailureText(), "");
        EXPECT_FALSE(h.Open(Disc(source)));
        EXPECT_FALSE(h.Open(Disc(td::kBadNoVideoTs)));
        // The scrambled open sets the text again, but the later failure of another kind clears it.
        EXPECT_EQ(KVOpenFailureText(), "");
    }
}

} // namespace
} // namespace kvc::playback::test
