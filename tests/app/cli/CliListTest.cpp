// The program as a user runs it: "list" and "profiles" on the authored discs.
#include "TestDiscs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kvc::testdiscs;

// status stays -1 when the program timed out or did not end normally, so checks against 0 or 2
// fail instead of reading a made-up code.
struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built program from KVC_RUNTIME_DIR and waits up to 60 s. On timeout it kills the child
// and waits again so the QProcess is not destroyed with it running, then returns the default
// result with empty output. Otherwise stdout and stderr are read separately once the program has
// exited.
CliRun Cli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KVC_RUNTIME_DIR "/kvcindermark-cli"), args);
    CliRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // After a crash exitCode carries no meaning, so only a normal exit's code is kept.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST(CliList, MenuDiscTitlesAsTheTitleListShowsThem) {
    // The folder and the ISO image of the menu disc must give the same listing.
    for (std::string_view source : {kMenuDisc, kMenuIso}) {
        const CliRun r =
            Cli({QStringLiteral("list"), QString::fromStdString(DiscPath(source)), QStringLiteral("--json")});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // Output that is not valid JSON gives an empty array here, so the size check below fails
        // and prints the raw output.
        const QJsonArray titles = QJsonDocument::fromJson(r.out).object().value("titles").toArray();
        // Title 3 is shorter than a minute and is not listed.
        ASSERT_EQ(titles.size(), 2) << r.out.toStdString();
        for (int i = 0; i < 2; ++i) {
            const QJsonObject t = titles[i].toObject();
            // Listed titles are numbered from 1 in order, and the i-th one is compared with
            // kMenuTitles[i].
            const Title& facts = kMenuTitles[i];
            EXPECT_EQ(t.value("title").toInt(), i + 1);
            EXPECT_EQ(t.value("chapters").toInt(), facts.chapterCount);
            EXPECT_EQ(t.value("aspect").toString(), "4:3");
            EXPECT_EQ(t.value("audio").toArray().size(), facts.audioCount);
            EXPECT_EQ(t.value("subtitles").toArray().size(), facts.subtitleCount);
            EXPECT_EQ(t.value("angles").toInt(), 1);
            EXPECT_NEAR(t.value("lengthSeconds").toDouble(), facts.pgcSeconds, 1.0);
            // The title with the most chapters is the one checked.
            EXPECT_EQ(t.value("checked").toBool(), i == 0);
            // Either the output name ends with "[n].mp4" for title n, or it carries no bracket at
            // all.
            EXPECT_TRUE(t.value("file").toString().endsWith(QStringLiteral("[%1].mp4").arg(i + 1)) ||
                        !t.value("file").toString().contains('['))
                << t.value("file").toString().toStdString();
            EXPECT_EQ(t.value("status").toString(), "Ready");
        }
        // Only the first audio stream of title 1 is checked by language.
        EXPECT_TRUE(titles[0].toObject().value("audio").toArray()[0].toString().contains("English"));
    }
}

// Each chapter's start is where its first picture plays, counted from the title's first picture:
// on NTSC discs the disc's own title time runs 0.1 % behind that (chapter 2 of the menu disc's
// title 1 is 50 s in title time, its first picture plays at 50.05 s).
TEST(CliList, JsonGivesEachChaptersStart) {
    // video is the standard that ChapterStartSeconds uses to turn the disc's title time into
    // picture time.
    struct Case {
        std::string_view disc;
        const Title* titles;
        int listed;
        VideoStandard video;
    };
    const Case cases[] = {
        {kMenuDisc, kMenuTitles.data(), 2, kMenuVideo},
        {kPalDisc, kPalTitles.data(), 1, kPalVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        const CliRun r =
            Cli({QStringLiteral("list"), QString::fromStdString(DiscPath(c.disc)), QStringLiteral("--json")});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QJsonArray titles = QJsonDocument::fromJson(r.out).object().value("titles").toArray();
        ASSERT_EQ(titles.size(), c.listed);
        for (int i = 0; i < c.listed; ++i) {
            const Title& facts = c.titles[i];
            const QJsonArray starts = titles[i].toObject().value("chapterStarts").toArray();
            ASSERT_EQ(starts.size(), facts.chapterCount) << "title " << i + 1;
            for (int k = 0; k < facts.chapterCount; ++k) {
                // A missing or non-number entry reads as -1.0, which no chapter start can match.
                const double start = starts[k].toDouble(-1.0);
                EXPECT_NEAR(start, ChapterStartSeconds(facts, k, c.video), 0.0005)
                    << "title " << i + 1 << " chapter " << k + 1;
                // Given to the millisecond.
                EXPECT_DOUBLE_EQ(start * 1000.0, std::round(start * 1000.0));
            }
        }
    }
}

TEST(CliList, PlainTextNamesEveryTitleAndStream) {
    const CliRun r = Cli({QStringLiteral("list"), QString::fromStdString(DiscPath(kMenuDisc))});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString text = QString::fromUtf8(r.out);
    // "[x]" marks the checked title and "[ ]" an unchecked one, matching the JSON "checked" flag
    // that is set only for title 1.
    EXPECT_TRUE(text.contains("[x] Title 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("[ ] Title 2"));
    EXPECT_FALSE(text.contains("Title 3"));
    EXPECT_TRUE(text.contains("audio 1: French"));
    EXPECT_TRUE(text.contains("subtitle 0: English"));
}

// A disc with an empty IFO, one with no VIDEO_TS and a path that does not exist all exit with 2,
// print nothing to stdout and print a message to stderr. "list" with no source at all gives the
// same status.
TEST(CliList, SourcesThatCannotBeListedExitWithTwo) {
    for (const QString& source :
         {QString::fromStdString(DiscPath(kBadEmptyIfo)), QString::fromStdString(DiscPath(kBadNoVideoTs)),
          QStringLiteral("/nonexistent/disc")}) {
        const CliRun r = Cli({QStringLiteral("list"), source});
        EXPECT_EQ(r.status, 2) << source.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_EQ(Cli({QStringLiteral("list")}).status, 2);
}

TEST(CliList, ScrambledDiscIsRefusedWithTheWayToLibdvdcss) {
    for (std::string_view source : {kScrambledSampleDisc, kScrambledSampleIso}) {
        // Both the plain-text and the JSON form must refuse, for the folder and the ISO alike,
        // with the refusal on stderr only.
        for (const QStringList& format : {QStringList(), QStringList{"--json"}}) {
            const QStringList args = QStringList{"list", QString::fromStdString(DiscPath(source))} + format;
            const CliRun r = Cli(args);
            SCOPED_TRACE(args.join(' ').toStdString());
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains("This DVD is encrypted (CSS) and cannot be read without libdvdcss.\n"
                                       "On Debian install it with:\nsudo apt install libdvd-pkg && sudo "
                                       "dpkg-reconfigure libdvd-pkg\n"))
                << r.err.toStdString();
            // The generic "no DVD title" message must not appear beside it, so an encrypted disc
            // is told apart from an unreadable one.
            EXPECT_FALSE(r.err.contains("no DVD title")) << r.err.toStdString();
        }
    }
}

TEST(CliProfiles, JsonListsEveryProfileWithItsFacts) {
    const CliRun r = Cli({QStringLiteral("profiles"), QStringLiteral("--json")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonArray profiles = QJsonDocument::fromJson(r.out).array();
    ASSERT_GT(profiles.size(), 0);
    int previous = -1;
    bool h264Mp4 = false;
    for (const auto& v : profiles) {
        const QJsonObject p = v.toObject();
        // Ids that strictly increase prove the list is sorted by id with no repeats. previous
        // starts at -1, so an id of 0 still passes.
        EXPECT_GT(p.value("id").toInt(), previous); // by ID, no repeats
        previous = p.value("id").toInt();
        EXPECT_FALSE(p.value("name").toString().isEmpty());
        EXPECT_FALSE(p.value("format").toString().isEmpty());
        EXPECT_FALSE(p.value("extension").toString().isEmpty());
        // At least one profile must be H.264 video in an mp4 file.
        h264Mp4 = h264Mp4 ||
                  (p.value("name").toString().contains("H.264") && p.value("extension").toString() == "mp4");
    }
    EXPECT_TRUE(h264Mp4);
    const CliRun text = Cli({QStringLiteral("profiles")});
    EXPECT_EQ(text.status, 0);
    // Counting newlines needs the heading and each profile line to end with one, so 3 profiles
    // give 4.
    EXPECT_EQ(text.out.count('\n'), profiles.size() + 1); // a heading and one line per profile
}

} // namespace
