// The program as a user runs it: "convert" on the menu disc, checked with libavformat and the
// discs' flashes and beeps.
#include "OutputProbe.h"
#include "TestDiscs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kvc::testdiscs;

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

QString Program() {
    return QStringLiteral(KVC_RUNTIME_DIR "/kvcindermark-cli");
}

CliRun Finish(QProcess& p, int timeoutMs) {
    CliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    } else {
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Standard error of a started convert up to title 1's first progress line (or its end, or a
// generous limit that only catches a hang).
QByteArray WaitForFirstProgress(QProcess& p) {
    QByteArray err;
    if (!p.waitForStarted())
        return err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains("Title 1 [") && timer.elapsed() < 300000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    return err;
}

struct StreamFacts {
    bool opened = false;
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    double duration = 0.0;
    std::string videoTag; // the container's four-character code, "" when it has none
};

StreamFacts Probe(const QString& path) {
    StreamFacts f;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return f;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        f.opened = true;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* par = ctx->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                f.videoCodec = avcodec_get_name(par->codec_id);
                f.width = par->width;
                f.height = par->height;
                char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
                if (par->codec_tag != 0)
                    f.videoTag = av_fourcc_make_string(tag, par->codec_tag);
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                f.audioCodec = avcodec_get_name(par->codec_id);
            }
        }
        f.duration = ctx->duration / double(AV_TIME_BASE);
    }
    avformat_close_input(&ctx);
    return f;
}

// Times (seconds) of the white flash frames and of the beep onsets in a file; the video
// stream's rate, its decoded pictures and the smallest change between two neighbouring pictures
// (mean absolute luma difference on a grid): a picture shown twice changes nothing.
struct Marks {
    std::vector<double> flashes;
    std::vector<double> beeps;
    double rate = 0.0;
    int pictures = 0;
    double smallestChange = 1e9;
    uint64_t pictureHash = 0; // of every picture's luma grid, in order
};

// flashMinMeanLuma: a picture whose frame has black bars beside it needs a lower threshold.
Marks FindMarks(const QString& path, double flashMinMeanLuma = kFlashMinMeanLuma) {
    Marks m;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return m;
    avformat_find_stream_info(ctx, nullptr);
    const int vi = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* dec[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        const int si = k == 0 ? vi : ai;
        if (si < 0)
            continue;
        const AVCodec* codec = avcodec_find_decoder(ctx->streams[si]->codecpar->codec_id);
        dec[k] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec[k], ctx->streams[si]->codecpar);
        avcodec_open2(dec[k], codec, nullptr);
    }
    if (vi >= 0)
        m.rate = av_q2d(ctx->streams[vi]->avg_frame_rate);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> previous, current;
    double quietSince = -1.0; // time at which the audio last became quiet
    bool quiet = true;
    auto drain = [&](int k) {
        const AVRational tb = ctx->streams[k == 0 ? vi : ai]->time_base;
        while (avcodec_receive_frame(dec[k], frame) == 0) {
            const double t = frame->best_effort_timestamp * av_q2d(tb);
            if (k == 0) {
                current.clear();
                for (int y = 0; y < frame->height; y += 4)
                    for (int x = 0; x < frame->width; x += 4)
                        current.push_back(frame->data[0][y * frame->linesize[0] + x]);
                double sum = 0, change = 0;
                for (size_t i = 0; i < current.size(); ++i) {
                    sum += current[i];
                    if (previous.size() == current.size())
                        change += std::abs(int(current[i]) - int(previous[i]));
                }
                if (sum / current.size() > flashMinMeanLuma)
                    m.flashes.push_back(t);
                if (previous.size() == current.size())
                    m.smallestChange = std::min(m.smallestChange, change / current.size());
                for (uint8_t luma : current)
                    m.pictureHash = (m.pictureHash ^ luma) * 1099511628211ULL;
                std::swap(previous, current);
                ++m.pictures;
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                const float* x = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const double ts = t + double(i) / frame->sample_rate;
                    if (std::fabs(x[i]) > 0.1f) {
                        if (quiet && quietSince >= 0 && ts - quietSince > 0.2)
                            m.beeps.push_back(ts);
                        quiet = false;
                        quietSince = ts;
                    } else if (ts - quietSince > 0.01) {
                        quiet = true;
                    }
                }
            }
        }
    };
    while (av_read_frame(ctx, pkt) >= 0) {
        const int k = pkt->stream_index == vi ? 0 : pkt->stream_index == ai ? 1 : -1;
        if (k >= 0 && dec[k] && avcodec_send_packet(dec[k], pkt) >= 0)
            drain(k);
        av_packet_unref(pkt);
    }
    for (int k = 0; k < 2; ++k) {
        if (dec[k]) {
            avcodec_send_packet(dec[k], nullptr);
            drain(k);
            avcodec_free_context(&dec[k]);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return m;
}

// Picture-sound offset (beep minus flash, seconds) of every flash that has a beep within half
// a second.
std::vector<double> Offsets(const Marks& m) {
    std::vector<double> out;
    for (double f : m.flashes) {
        double best = 1e9;
        for (double b : m.beeps)
            if (std::fabs(b - f) < std::fabs(best))
                best = b - f;
        if (std::fabs(best) < 0.5)
            out.push_back(best);
    }
    return out;
}

// Where each VOBU of a VOB starts (its navigation pack's sector) and its presentation start time
// in seconds, read from the packs as a player finds them.
struct NavPack {
    int64_t sector = 0;
    double start = 0;
};

std::vector<NavPack> NavPacks(const QByteArray& vob) {
    constexpr int64_t kSector = 2048;
    std::vector<NavPack> packs;
    const auto* b = reinterpret_cast<const uint8_t*>(vob.constData());
    for (int64_t s = 0; (s + 1) * kSector <= vob.size(); ++s) {
        const uint8_t* p = b + s * kSector;
        // Pack header, system header, then the PCI packet (private stream 2, substream 0).
        const bool nav = p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && p[0x26] == 0 &&
                         p[0x27] == 0 && p[0x28] == 1 && p[0x29] == 0xBF && p[0x2C] == 0;
        if (!nav)
            continue;
        const uint32_t ptm =
            uint32_t(p[0x39]) << 24 | uint32_t(p[0x3A]) << 16 | uint32_t(p[0x3B]) << 8 | p[0x3C];
        packs.push_back({s, ptm / 90000.0});
    }
    return packs;
}

class CliConvert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(QString::fromStdString(DiscPath(kMenuDisc)) + "/VIDEO_TS").exists());
    }
    QStringList Args(const QStringList& extra) const {
        return QStringList{"convert",         QString::fromStdString(DiscPath(kMenuDisc)),
                           "--profile",       "1",
                           "--output-folder", folder.path()} +
               extra;
    }
    QStringList Outputs() const { return QDir(folder.path()).entryList(QDir::Files); }
    // Everything in the output folder, hidden entries and folders included.
    QStringList Entries() const {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir folder;
};

TEST_F(CliConvert, BatchOfTwoTitlesGivesTwoPlayableFiles) {
    QProcess p;
    p.start(Program(), Args({"--title", "1", "--title", "2"}));
    const CliRun r = Finish(p, 800000);
    ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
    EXPECT_TRUE(r.out.contains("Title 1: Completed")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Title 2: Completed")) << r.out.toStdString();
    // One progress bar per title on standard error.
    EXPECT_TRUE(r.err.contains("Title 1 [")) << r.err.right(2000).toStdString();
    EXPECT_TRUE(r.err.contains("Title 2 ["));
    // Each title's last progress line is its end.
    for (const char* done : {"Title 1 [##############################] 100.0%",
                             "Title 2 [##############################] 100.0%"})
        EXPECT_TRUE(r.err.contains(done)) << done << "\n" << r.err.right(2000).toStdString();
    const QStringList files = Outputs();
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    for (int title = 1; title <= 2; ++title) {
        const QString name = QStringLiteral("menu[%1].mp4").arg(title);
        ASSERT_TRUE(files.contains(name)) << files.join(' ').toStdString();
        const StreamFacts f = Probe(folder.filePath(name));
        ASSERT_TRUE(f.opened);
        EXPECT_EQ(f.videoCodec, "h264");
        EXPECT_EQ(f.audioCodec, "aac");
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 480);
        const double titleSeconds = TitleSeconds(kMenuTitles[title - 1], kMenuVideo);
        // The whole title is recorded, its last frames included.
        EXPECT_NEAR(f.duration, titleSeconds, 0.5) << "title " << title;
        // Every authored picture, to the last: the decoder hands the last ones out only as the
        // player moves on to the menu the title's end calls.
        EXPECT_EQ(kvc::testing::ProbeFile(folder.filePath(name).toStdString(), false).videoFrames,
                  kMenuTitles[title - 1].frames)
            << "title " << title;
    }
}

// Title 1 recorded from its first frame, and picture and sound within 40 ms at the start, in
// the middle and at the end, from the disc's flashes and beeps. A lost audio block anywhere
// shows as a 32 ms step that adds up over the title.
TEST_F(CliConvert, PictureAndSoundStayTogether) {
    QProcess p;
    p.start(Program(), Args({"--title", "1"}));
    const CliRun r = Finish(p, 600000);
    ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
    const double titleSeconds = TitleSeconds(kMenuTitles[0], kMenuVideo);
    const Marks marks = FindMarks(folder.filePath("menu[1].mp4"));
    // The title opens with a flash frame: the file must open with it, not some frames later.
    ASSERT_FALSE(marks.flashes.empty());
    EXPECT_LT(marks.flashes.front(), 0.02);
    const std::vector<double> offsets = Offsets(marks);
    ASSERT_GE(offsets.size(), size_t(titleSeconds * 0.8));
    for (size_t i : {size_t(0), size_t(1), offsets.size() / 2, offsets.size() - 2, offsets.size() - 1})
        EXPECT_LE(std::fabs(offsets[i]), 0.040) << "mark " << i << " offset " << offsets[i];
}

// Lines of the shared log that say a logger died under its program.
qsizetype LoggerDeaths() {
    QFile log(QStringLiteral(KVC_RUNTIME_DIR "/Log/ZUZuv.txt"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count("The logger ended unexpectedly") : 0;
}

TEST_F(CliConvert, CtrlCStopsTheBatchAndDeletesThePartialFile) {
    const qsizetype deathsBefore = LoggerDeaths();
    QProcess p;
    // A terminal's Ctrl-C goes to the whole foreground process group, the logger's too unless it
    // keeps a group of its own.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(Program(), Args({"--title", "1", "--title", "2"}));
    // Wait until the first title records, then stop as the user would.
    const QByteArray err = WaitForFirstProgress(p);
    ASSERT_TRUE(err.contains("Title 1 [")) << err.toStdString();
    // While it records, the run holds its output name and keeps its unfinished file apart.
    const QStringList recording = Entries();
    EXPECT_TRUE(recording.contains("menu[1].mp4")) << recording.join(' ').toStdString();
    EXPECT_EQ(recording.filter(QRegularExpression("^\\.kvc-run-")).size(), 1)
        << recording.join(' ').toStdString();
    ::kill(-static_cast<pid_t>(p.processId()), SIGINT);
    CliRun r = Finish(p, 120000);
    r.err.prepend(QString::fromUtf8(err));
    EXPECT_EQ(r.status, 130) << r.err.right(2000).toStdString();
    EXPECT_EQ(LoggerDeaths(), deathsBefore) << "the logger outlives the Ctrl-C and writes the last lines";
    EXPECT_TRUE(r.err.contains("Mission Stopped!")) << r.err.right(2000).toStdString();
    EXPECT_TRUE(r.out.contains("Title 1: Failed")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Title 2:")) << r.out.toStdString();
    EXPECT_TRUE(Outputs().isEmpty()) << Outputs().join(' ').toStdString();
    // Neither the claimed name nor the private folder is left behind.
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
}

// A run killed outright (SIGKILL) cannot clean up: its claimed name and private folder stay
// until the next run in that folder begins and removes them. A run still recording keeps its
// own while later runs come and go beside it.
TEST_F(CliConvert, TheNextRunRemovesWhatAKilledRunLeft) {
    const QRegularExpression runFolder("^\\.kvc-run-");
    QProcess killed;
    killed.start(Program(), Args({"--title", "1"}));
    QByteArray err = WaitForFirstProgress(killed);
    ASSERT_TRUE(err.contains("Title 1 [")) << err.toStdString();
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(60000));
    const QStringList left = Entries();
    ASSERT_TRUE(left.contains("menu[1].mp4")) << left.join(' ').toStdString();
    ASSERT_EQ(left.filter(runFolder).size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(QFileInfo(folder.filePath("menu[1].mp4")).size(), 0);

    QProcess live;
    live.start(Program(), Args({"--title", "1"}));
    err = WaitForFirstProgress(live);
    ASSERT_TRUE(err.contains("Title 1 [")) << err.toStdString();
    // The dead run's folder is gone and its name free again: the live run took it.
    const QStringList recording = Entries();
    EXPECT_EQ(recording.filter(runFolder).size(), 1) << recording.join(' ').toStdString();
    EXPECT_NE(recording.filter(runFolder), left.filter(runFolder));
    EXPECT_TRUE(recording.contains("menu[1].mp4")) << recording.join(' ').toStdString();

    QProcess beside;
    beside.start(Program(), Args({"--title", "2", "--start", "20", "--end", "21"}));
    const CliRun r = Finish(beside, 400000);
    EXPECT_EQ(r.status, 0) << r.err.right(2000).toStdString();
    QStringList expected = recording;
    expected << "menu[2].mp4";
    expected.sort();
    QStringList after = Entries();
    after.sort();
    EXPECT_EQ(after, expected) << "the live run keeps its files";

    ::kill(static_cast<pid_t>(live.processId()), SIGINT);
    Finish(live, 120000);
    EXPECT_EQ(Entries(), QStringList{"menu[2].mp4"});
}

// Two command lines converting the same title into the same folder at once: each claims its
// own name and keeps its own unfinished files, so both complete with a playable file of their
// own, and the shared log holds both runs' lines.
TEST_F(CliConvert, TwoRunsOfOneTitleIntoOneFolderBothComplete) {
    QProcess runs[2];
    for (QProcess& p : runs)
        p.start(Program(), Args({"--title", "1", "--end", "5"}));
    QStringList destinations;
    for (QProcess& p : runs) {
        const CliRun r = Finish(p, 400000);
        EXPECT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        static const QRegularExpression completed("^Title 1: Completed (.+)$",
                                                  QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = completed.match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        destinations << m.captured(1);
    }
    EXPECT_NE(destinations[0], destinations[1]);
    EXPECT_EQ(Entries().size(), 2) << Entries().join(' ').toStdString();
    QFile log(QStringLiteral(KVC_RUNTIME_DIR "/Log/ZUZuv.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    for (const QString& destination : destinations) {
        SCOPED_TRACE(destination.toStdString());
        ASSERT_TRUE(QFileInfo(destination).isFile());
        EXPECT_EQ(QFileInfo(destination).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        const StreamFacts f = Probe(destination);
        ASSERT_TRUE(f.opened);
        EXPECT_EQ(f.videoCodec, "h264");
        EXPECT_GT(f.duration, 2.0);
        EXPECT_TRUE(logText.contains("] Start real convert output " + destination + ", target format:"));
    }
}

TEST_F(CliConvert, TrimmedRangeStopsAtItsEnd) {
    QProcess p;
    p.start(Program(), Args({"--title", "2", "--start", "10", "--end", "22"}));
    const CliRun r = Finish(p, 400000);
    ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
    const StreamFacts f = Probe(folder.filePath("menu[2].mp4"));
    ASSERT_TRUE(f.opened);
    // 10 s to 22 s. The stop test sees every change of the title time, so the run cannot go on
    // for up to five seconds past its end.
    EXPECT_LE(f.duration, 12.5);
    EXPECT_GE(f.duration, 8.0);
}

// A range comes out as asked, to two frames at both ends, for any length from one second up
// and deep into a title (where the disc's 30-a-second time codes have drifted two frames from
// the pictures' clock): the file opens with the flash of its start second and lasts end - start.
TEST_F(CliConvert, RangesComeOutAsAskedToTheFrame) {
    struct Case {
        int title, start, end;
    };
    const Case cases[] = {{1, 72, 75}, {2, 20, 21}, {1, 30, 40}, {1, 140, 149}};
    const double frame = 1001.0 / 30000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "title " << c.title << " " << c.start << "-" << c.end);
        QProcess p;
        p.start(Program(), Args({"--title", QString::number(c.title), "--start", QString::number(c.start),
                                 "--end", QString::number(c.end), "--encoder-preset", "ultrafast"}));
        const CliRun r = Finish(p, 400000);
        ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        const QString file = folder.filePath(QStringLiteral("menu[%1].mp4").arg(c.title));
        const StreamFacts f = Probe(file);
        ASSERT_TRUE(f.opened);
        EXPECT_NEAR(f.duration, c.end - c.start, 2 * frame);
        const Marks marks = FindMarks(file);
        ASSERT_FALSE(marks.flashes.empty());
        EXPECT_LT(marks.flashes.front(), 2 * frame) << "the start second's flash opens the file";
        EXPECT_EQ(marks.flashes.size(), size_t(c.end - c.start)) << "one flash a second, none past the end";
        ASSERT_TRUE(QFile::remove(file));
    }
}

// "MP4 - H.264 Video" with the catalogue's defaults keeps the disc's own rate: the PAL disc comes
// out at 25 pictures a second, one picture for each of the range's, none shown twice; the NTSC
// disc stays at 29.97.
TEST_F(CliConvert, TheSourceFrameRateIsKept) {
    struct Case {
        std::string_view disc;
        int start, end;
        double rate;
    };
    const Case cases[] = {{kPalDisc, 0, 4, 25.0},
                          {kPalDisc, 10, 14, 25.0},
                          {kPalDisc, 30, 34, 25.0},
                          {kMenuDisc, 30, 34, 30000.0 / 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disc << " " << c.start << "-" << c.end);
        QProcess p;
        p.start(Program(),
                QStringList{"convert", QString::fromStdString(DiscPath(c.disc)), "--title", "1", "--profile",
                            "1", "--output-folder", folder.path(), "--start", QString::number(c.start),
                            "--end", QString::number(c.end), "--encoder-preset", "ultrafast"});
        const CliRun r = Finish(p, 400000);
        ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        const QString file = folder.filePath(QString::fromUtf8(c.disc.data(), c.disc.size()) + "[1].mp4");
        const Marks run = FindMarks(file);
        EXPECT_NEAR(run.rate, c.rate, 0.001);
        EXPECT_NEAR(run.pictures, (c.end - c.start) * c.rate, 1.0);
        // The test pattern moves about 1 luma step a picture; a repeated picture changes ~0.02.
        EXPECT_GT(run.smallestChange, 0.25) << "a picture is shown twice";
        ASSERT_TRUE(QFile::remove(file));
    }
}

// MP4 and MKV files of the menu disc's title 1 carry its chapters where each chapter's first
// picture is: within a frame of the flash a known number of pictures before it. A range that
// starts inside chapter 2 keeps its rest as the file's first chapter, at 0, and shifts chapter 3.
TEST_F(CliConvert, ChaptersMarkEachChaptersFirstPicture) {
    struct Case {
        const char* profile;
        const char* extension;
        int start;               // range start in seconds; 0 converts the whole title
        std::vector<int> marked; // the disc's chapters (0-based) the file marks, in order
    };
    const Case cases[] = {
        {"1", "mp4", 0, {0, 1, 2}},
        {"7", "mkv", 0, {0, 1, 2}},
        {"1", "mp4", 60, {1, 2}},
    };
    const Title& title = kMenuTitles[0];
    const double frame = FrameSeconds(kMenuVideo);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extension << " from " << c.start);
        QStringList extra = {"--title", "1", "--size", "320x240", "--encoder-preset", "ultrafast"};
        if (c.start > 0)
            extra << "--start" << QString::number(c.start);
        QProcess p;
        p.start(Program(), QStringList{"convert", QString::fromStdString(DiscPath(kMenuDisc)), "--profile",
                                       c.profile, "--output-folder", folder.path()} +
                               extra);
        const CliRun r = Finish(p, 600000);
        ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        const QString file = folder.filePath(QStringLiteral("menu[1].") + c.extension);
        bool opened = false;
        const std::vector<kvc::testing::ProbedChapter> chapters =
            kvc::testing::ProbeChapters(file.toStdString(), &opened);
        ASSERT_TRUE(opened);
        ASSERT_EQ(chapters.size(), c.marked.size());
        const Marks marks = FindMarks(file);
        ASSERT_FALSE(marks.flashes.empty());
        for (size_t i = 0; i < chapters.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "mark " << i + 1);
            EXPECT_EQ(chapters[i].title, "Chapter " + std::to_string(i + 1));
            const int chapter = c.marked[i];
            const double fileTime = ChapterStartSeconds(title, chapter, kMenuVideo) - c.start;
            if (fileTime <= 0) {
                EXPECT_EQ(chapters[i].start, 0.0) << "the cut chapter opens the file";
                continue;
            }
            // The flash of the whole second nearest the chapter's start, as the file shows it.
            const int second = static_cast<int>(std::lround(ChapterStartSeconds(title, chapter, kMenuVideo)));
            const auto flash =
                std::min_element(marks.flashes.begin(), marks.flashes.end(), [&](double a, double b) {
                    return std::fabs(a - (second - c.start)) < std::fabs(b - (second - c.start));
                });
            const double firstPicture =
                *flash + (title.chapterStartFrames[chapter] - FlashFrame(second, kMenuVideo)) * frame;
            EXPECT_NEAR(chapters[i].start, firstPicture, frame + 0.001);
            EXPECT_NEAR(chapters[i - 1].end, chapters[i].start, 0.001) << "chapters follow one another";
        }
        // The last chapter ends with the file.
        EXPECT_NEAR(chapters.back().end, Probe(file).duration, 2 * frame);
        ASSERT_TRUE(QFile::remove(file));
    }
}

// "--crop auto" samples the title; the menu disc's pictures fill the frame, so nothing is
// cropped and the file keeps the whole 4:3 picture at square pixels, as without --crop. (No test disc is
// letterboxed: the sampling and the crop from letterboxed pictures are tested with drawn pictures in
// TitleSamplingTest.)
TEST_F(CliConvert, AutomaticCropLeavesATitleWithoutBarsWhole) {
    QProcess p;
    p.start(Program(), Args({"--title", "1", "--start", "20", "--end", "22", "--crop", "auto",
                             "--encoder-preset", "ultrafast"}));
    const CliRun r = Finish(p, 400000);
    ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
    EXPECT_TRUE(r.err.contains("Title 1: no black bars; not cropped")) << r.err.left(3000).toStdString();
    const StreamFacts f = Probe(folder.filePath("menu[1].mp4"));
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
}

TEST_F(CliConvert, UsageAndSourceErrorsExitWithTwo) {
    const QString menu = QString::fromStdString(DiscPath(kMenuDisc));
    struct Case {
        QStringList args;
        QString messagePart; // empty: any message
    };
    const Case cases[] = {
        {{"convert", "/nonexistent/disc"}, {}},
        {{"convert", menu, "--title", "3"}, {}}, // under a minute
        {{"convert", menu, "--profile", "99999"}, {}},
        {{"convert", menu, "--title", "2", "--audio", "5"}, {}},
        {{"convert", QString::fromStdString(DiscPath(kBadEmptyIfo))}, {}},
        // The menu disc's pictures are 720x480.
        {{"convert", menu, "--title", "1", "--crop", "0:0:9999:9999"},
         "--crop 0:0:9999:9999: the area lies outside the 720x480 picture of title 1"},
        {{"convert", menu, "--title", "1", "--crop", "8:0:720:480"}, "outside the 720x480 picture"},
        {{"convert", menu, "--title", "1", "--crop", "0:2:720:480"}, "outside the 720x480 picture"},
        {{"convert", menu, "--title", "1", "--end", "99999"},
         "--end 99999: the range lies past the end of title 1, which lasts"},
        {{"convert", menu, "--title", "2", "--start", "9999"},
         "--start 9999: the range lies past the end of title 2"},
        {{"convert", menu, "--title", "1", "--output-folder", "/proc/x"},
         "cannot create /proc/x: the file system there takes no new folders"},
        {{"convert", menu, "--title", "1", "--output-folder", folder.filePath("file/sub")},
         "cannot create " + folder.filePath("file/sub") + ": a file stands where a folder should be"},
    };
    QFile blocker(folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const Case& c : cases) {
        // The case's own folder, when it names one, comes later and wins.
        const QStringList args =
            c.args.mid(0, 2) + QStringList{"--output-folder", folder.path()} + c.args.mid(2);
        QProcess p;
        p.start(Program(), args);
        const CliRun r = Finish(p, 60000);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.err.contains(c.messagePart)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("free space")) << r.err.toStdString();
    }
    EXPECT_EQ(Outputs(), QStringList{"file"});
    EXPECT_FALSE(QDir("/proc/x").exists());
}

// SIGTERM (logout, a service manager), SIGHUP (a closed terminal) and a SIGPIPE sent by
// another process stop the batch as the user's stop does, and the program then ends by that
// signal, so a shell sees 143, 129 or 141.
TEST_F(CliConvert, StopSignalsCleanUpAndEndByTheSignal) {
    const QString workFile = QStringLiteral(KVC_RUNTIME_DIR "/kv.drp");
    for (int signal : {SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(Program(), Args({"--title", "1", "--title", "2"}));
        const QByteArray err = WaitForFirstProgress(p);
        ASSERT_TRUE(err.contains("Title 1 [")) << err.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        CliRun r = Finish(p, 120000);
        r.err.prepend(QString::fromUtf8(err));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << r.err.right(2000).toStdString();
        EXPECT_EQ(p.exitCode(), signal);
        EXPECT_TRUE(r.err.contains("Mission Stopped!")) << r.err.right(2000).toStdString();
        EXPECT_TRUE(r.out.contains("Title 1: Failed")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("Title 2:")) << r.out.toStdString();
        // Neither the partial output nor the work file is left behind.
        EXPECT_TRUE(Outputs().isEmpty()) << Outputs().join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(workFile));
    }
}

// A reader of standard error that goes away (as "2>&1 | head -c 400" does) must not end the
// run: the program's writes fail and the title is still converted.
TEST_F(CliConvert, ClosedStandardErrorDoesNotEndTheRun) {
    QTemporaryDir outDir;
    const QString outFile = outDir.filePath("stdout.txt");
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OUT", outFile);
    p.setProcessEnvironment(environment);
    // head reads one byte of standard error and ends, closing the pipe under the program.
    p.start("bash", QStringList{"-c", "\"$@\" 2>&1 >\"$OUT\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}",
                                "bash", Program()} +
                        Args({"--title", "2", "--start", "10", "--end", "16"}));
    const CliRun r = Finish(p, 400000);
    QFile out(outFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QString printed = QString::fromUtf8(out.readAll());
    EXPECT_EQ(r.status, 0) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Title 2: Completed")) << printed.toStdString();
    EXPECT_TRUE(Outputs().contains("menu[2].mp4")) << Outputs().join(' ').toStdString();
}

// A scratched disc, stood in for by stretches of zeroed or random sectors at places drawn from a
// fixed seed in title 1 of a copy of the menu disc, and by zeroes from some place to the title's
// end. Each run ends in bounded time and completes: the damage is skipped and logged, the file
// lacks little more than the damaged VOBUs, and picture and sound stay together after it.
TEST_F(CliConvert, DamagedStretchesAreSkippedInSync) {
    const QString menu = QString::fromStdString(DiscPath(kMenuDisc));
    QFile original(menu + "/VIDEO_TS/VTS_01_1.VOB");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray vob = original.readAll();
    const std::vector<NavPack> packs = NavPacks(vob);
    ASSERT_GT(packs.size(), 100u);
    // Title 1 comes first; title 2's packs start again near time zero.
    size_t title1Packs = 1;
    while (title1Packs < packs.size() && packs[title1Packs].start > packs[title1Packs - 1].start)
        ++title1Packs;
    const int64_t title1End = title1Packs < packs.size() ? packs[title1Packs].sector : vob.size() / 2048;
    const double titleSeconds = TitleSeconds(kMenuTitles[0], kMenuVideo);

    enum class Fill { Zero, Random };
    struct Case {
        Fill fill;
        int64_t firstSector;
        int64_t sectors;
    };
    std::mt19937 seeded(20261213);
    std::vector<Case> cases;
    // Never the first VOBU: a title that does not begin is not listed at all.
    std::uniform_int_distribution<int64_t> place(packs[1].sector, title1End * 3 / 4);
    std::uniform_int_distribution<int64_t> length(128, 1536); // 256 KB to 3 MB
    for (Fill fill : {Fill::Zero, Fill::Zero, Fill::Random, Fill::Random})
        cases.push_back({fill, place(seeded), length(seeded)});
    const int64_t toTheEnd = place(seeded);
    cases.push_back({Fill::Zero, toTheEnd, title1End - toTheEnd});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fill == Fill::Zero ? "zeroes" : "random bytes") << " at sector "
                                        << c.firstSector << ", " << c.sectors << " sectors");
        QTemporaryDir copy;
        ASSERT_TRUE(QDir().mkpath(copy.filePath("VIDEO_TS")));
        for (const QString& name : QDir(menu + "/VIDEO_TS").entryList(QDir::Files)) {
            if (name != "VTS_01_1.VOB") {
                ASSERT_TRUE(QFile::copy(menu + "/VIDEO_TS/" + name, copy.filePath("VIDEO_TS/" + name)));
            }
        }
        QByteArray damaged = vob;
        for (int64_t i = c.firstSector * 2048; i < (c.firstSector + c.sectors) * 2048; ++i)
            damaged.data()[i] = c.fill == Fill::Zero ? char(0) : char(seeded());
        QFile out(copy.filePath("VIDEO_TS/VTS_01_1.VOB"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(damaged), damaged.size());
        out.close();
        // The picture lost: from the last whole VOBU before the damage to the first one after it.
        double before = 0, after = titleSeconds;
        for (size_t i = 0; i < title1Packs; ++i) {
            if (packs[i].sector < c.firstSector)
                before = packs[i].start;
            else if (packs[i].sector >= c.firstSector + c.sectors && after == titleSeconds)
                after = packs[i].start;
        }
        const double lost = after - before;

        QProcess p;
        p.start(Program(), QStringList{"convert", copy.path(), "--title", "1", "--profile", "1",
                                       "--output-folder", folder.path(), "--encoder-preset", "ultrafast"});
        const CliRun r = Finish(p, 300000);
        ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.right(2000).toStdString();
        static const QRegularExpression completed("^Title 1: Completed (.+)$",
                                                  QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = completed.match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        const QString file = m.captured(1);
        const StreamFacts f = Probe(file);
        ASSERT_TRUE(f.opened);
        // Beyond the damaged VOBUs: the skip's last step may pass up to 128 readable sectors
        // (under a second here), random bytes may spoil the group of pictures before them, and
        // damage in a title's first seconds is met during the title search too (once 2.4 s
        // more on a loaded machine).
        EXPECT_GE(f.duration, titleSeconds - lost - 3.0) << "lost " << lost << " s";
        EXPECT_LE(f.duration, titleSeconds + 0.5);
        const Marks marks = FindMarks(file);
        ASSERT_GE(Offsets(marks).size(), size_t((titleSeconds - lost) * 0.8));
        // Before the damage and after it as on a sound disc: picture and sound rejoin together.
        for (const double flash : marks.flashes) {
            const std::vector<double> offset = Offsets(Marks{{flash}, marks.beeps});
            if (!offset.empty()) {
                EXPECT_LE(std::fabs(offset[0]), 0.040) << "flash at " << flash << " s, offset " << offset[0];
            }
        }
        ASSERT_TRUE(QFile::remove(file));
    }
    QFile log(QStringLiteral(KVC_RUNTIME_DIR "/Log/ZUZuv.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("unreadable sectors"));
}

// What ffmpeg's own filters say of a file: idet's multi-frame counts, and the pictures mpdecimate
// keeps (it drops each near-copy of the picture before).
struct FfmpegVerdict {
    int interlaced = 0;
    int progressive = 0;
    int undetermined = 0;
    int keptByMpdecimate = 0;
    int Pictures() const { return interlaced + progressive + undetermined; }
};

// from: the second of the file the look starts at.
FfmpegVerdict AskFfmpeg(const QString& file, double from = 0) {
    FfmpegVerdict v;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-nostdin", "-ss", QString::number(from), "-i", file, "-an", "-filter_complex",
             "[0:v]split[a][b];[a]idet,nullsink;[b]mpdecimate", "-f", "null", "-"});
    if (!p.waitForFinished(300000))
        return v;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    static const QRegularExpression idet(
        "Multi frame detection: TFF: *(\\d+) BFF: *(\\d+) Progressive: *(\\d+) Undetermined: *(\\d+)");
    // The last report counts: ffmpeg may set its filters up twice and report the first set too.
    for (auto it = idet.globalMatch(err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        v.interlaced = m.captured(1).toInt() + m.captured(2).toInt();
        v.progressive = m.captured(3).toInt();
        v.undetermined = m.captured(4).toInt();
    }
    static const QRegularExpression frames("frame= *(\\d+)");
    for (auto it = frames.globalMatch(err); it.hasNext();)
        v.keptByMpdecimate = it.next().captured(1).toInt();
    return v;
}

// The presentation times (seconds) of a file's pictures, in order.
std::vector<double> PictureTimes(const QString& path) {
    std::vector<double> times;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return times;
    avformat_find_stream_info(ctx, nullptr);
    const int vi = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (vi >= 0 && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == vi && pkt->pts != AV_NOPTS_VALUE)
            times.push_back(pkt->pts * av_q2d(ctx->streams[vi]->time_base));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    std::sort(times.begin(), times.end());
    return times;
}

class CliDeinterlace : public CliConvert {
protected:
    // Converts a range of the fields disc's title with ultrafast x264; the file, or empty.
    QString ConvertFields(const QString& choice, int start, int end, const QString& profile = "1",
                          const QString& extension = "mp4") {
        QProcess p;
        p.start(Program(), QStringList{"convert", QString::fromStdString(DiscPath(kFieldsDisc)), "--profile",
                                       profile, "--output-folder", folder.path(), "--deinterlace", choice,
                                       "--start", QString::number(start), "--end", QString::number(end),
                                       "--encoder-preset", "ultrafast"});
        const CliRun r = Finish(p, 400000);
        EXPECT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        const QString file = folder.filePath("fields[1]." + extension);
        return r.status == 0 && QFileInfo::exists(file) ? file : QString();
    }
};

// The interlaced video comes out with no combing that idet can see, with Auto as with Always, also
// where its field order flips from top first to bottom first; without deinterlacing the combing
// shows.
TEST_F(CliDeinterlace, InterlacedVideoComesOutWithoutCombing) {
    struct Case {
        const char* choice;
        int start, end;
        bool combed;
    };
    const Case cases[] = {{"auto", 10, 20, false}, {"always", 10, 20, false}, {"off", 10, 20, true},
                          {"auto", 61, 66, false}, {"always", 61, 66, false}, {"off", 61, 66, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choice << " " << c.start << "-" << c.end);
        const QString file = ConvertFields(QString::fromUtf8(c.choice), c.start, c.end);
        ASSERT_FALSE(file.isEmpty());
        const FfmpegVerdict v = AskFfmpeg(file);
        ASSERT_NEAR(v.Pictures(), (c.end - c.start) * 30000.0 / 1001, 2.0);
        if (c.combed)
            EXPECT_GT(v.interlaced, v.Pictures() / 2);
        else
            EXPECT_GE(v.progressive, 0.98 * v.Pictures()) << v.interlaced << " combed pictures";
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Film carried by hard telecine comes back as its own 23.976 pictures with Auto and the profile's
// "Original" rate: none shown twice (mpdecimate finds at most 1 %), none combed, and the sound
// with them. Without it the file keeps 29.97 and two pictures in five mix two film frames.
TEST_F(CliDeinterlace, TelecinedFilmComesBackAsItsOwnPictures) {
    struct Case {
        const char* choice;
        double rate;
        bool restored;
    };
    const Case cases[] = {{"auto", 24000.0 / 1001, true}, {"off", 30000.0 / 1001, false}};
    const int start = 40, end = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const QString file = ConvertFields(QString::fromUtf8(c.choice), start, end);
        ASSERT_FALSE(file.isEmpty());
        const Marks marks = FindMarks(file);
        EXPECT_NEAR(marks.rate, c.rate, 0.001);
        EXPECT_NEAR(marks.pictures, (end - start) * c.rate, 2.0);
        const FfmpegVerdict v = AskFfmpeg(file);
        ASSERT_EQ(v.Pictures(), marks.pictures);
        if (c.restored) {
            EXPECT_GE(v.keptByMpdecimate, 0.99 * v.Pictures());
            EXPECT_GE(v.progressive, 0.98 * v.Pictures()) << v.interlaced << " combed pictures";
            // The flash sits on the film frame nearest its second: up to half a film frame early
            // or late, on top of the 40 ms every conversion keeps to.
            const std::vector<double> offsets = Offsets(marks);
            EXPECT_GE(offsets.size(), size_t(end - start - 1));
            for (double offset : offsets)
                EXPECT_LE(std::fabs(offset), 0.040 + 0.5 / c.rate) << "offset " << offset;
        } else {
            EXPECT_GT(v.interlaced, v.Pictures() / 2);
        }
        ASSERT_TRUE(QFile::remove(file));
    }
}

// A range across a boundary of film and interlaced video keeps each section's own pictures, in MP4
// as in MKV: the video deinterlaced at 29.97, the film restored to 23.976 with no picture shown
// twice, each picture at its own time, and the sound in sync on both sides of the boundary.
TEST_F(CliDeinterlace, FilmAndVideoInOneRangeEachKeepTheirRate) {
    struct Case {
        const char* profile;
        const char* extension;
        int start, end;
        double boundary; // in the title
        bool videoFirst;
        double step; // how far a picture time may stray from its section's step: MKV keeps milliseconds
        int flashes; // the video after the film has none
    };
    const Case cases[] = {{"1", "mp4", 20, 45, kFieldsFilmStart, true, 1e-5, 24},
                          {"15", "mkv", 25, 35, kFieldsFilmStart, true, 0.0011, 9},
                          {"1", "mp4", 54, 63, kFieldsVideoAgain, false, 1e-5, 5}};
    const double videoStep = 1001.0 / 30000, filmStep = 1001.0 / 24000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extension << " " << c.start << "-" << c.end);
        const QString file = ConvertFields("auto", c.start, c.end, c.profile, c.extension);
        ASSERT_FALSE(file.isEmpty());
        const double boundary = c.boundary - c.start;
        const double firstStep = c.videoFirst ? videoStep : filmStep;
        const double secondStep = c.videoFirst ? filmStep : videoStep;
        const std::vector<double> times = PictureTimes(file);
        ASSERT_GT(times.size(), 2u);
        int first = 0, second = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            const double step = times[i] - times[i - 1];
            // The five pictures that hold the boundary may go either way.
            if (times[i] < boundary - 0.2) {
                ++first;
                EXPECT_NEAR(step, firstStep, c.step) << "at " << times[i];
            } else if (times[i - 1] > boundary + 0.2) {
                ++second;
                EXPECT_NEAR(step, secondStep, c.step) << "at " << times[i];
            }
        }
        EXPECT_NEAR(first, (boundary - 0.2) / firstStep, 2.0);
        EXPECT_NEAR(second, (c.end - c.boundary - 0.2) / secondStep, 2.0);
        EXPECT_NEAR(times.back() + secondStep, c.end - c.start, 0.05);

        const FfmpegVerdict v = AskFfmpeg(file);
        EXPECT_EQ(v.Pictures(), int(times.size()));
        EXPECT_GE(v.progressive, 0.98 * v.Pictures()) << v.interlaced << " combed pictures";
        // mpdecimate over the film part only: still video could look repeated.
        const FfmpegVerdict filmPart = AskFfmpeg(file, c.videoFirst ? boundary + 0.2 : 0);
        const int filmPictures = c.videoFirst ? filmPart.Pictures() : first + 1;
        EXPECT_GE(filmPart.keptByMpdecimate - (filmPart.Pictures() - filmPictures), 0.99 * filmPictures);

        // The film's flashes sit on the film frame nearest their second: up to half a film frame
        // early or late, on top of the 40 ms every conversion keeps to.
        const std::vector<double> offsets = Offsets(FindMarks(file));
        EXPECT_GE(offsets.size(), size_t(c.flashes));
        for (double offset : offsets)
            EXPECT_LE(std::fabs(offset), 0.040 + 0.5 * filmStep) << "offset " << offset;
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Auto on a progressive title leaves every picture as it was: the file's pictures are the very
// ones a run without deinterlacing writes.
TEST_F(CliDeinterlace, AutoLeavesProgressivePicturesAlone) {
    Marks runs[2];
    const char* choices[] = {"auto", "off"};
    for (int i = 0; i < 2; ++i) {
        QProcess p;
        p.start(Program(), Args({"--title", "1", "--start", "30", "--end", "34", "--encoder-preset",
                                 "ultrafast", "--deinterlace", choices[i]}));
        const CliRun r = Finish(p, 400000);
        ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        runs[i] = FindMarks(folder.filePath("menu[1].mp4"));
        ASSERT_TRUE(QFile::remove(folder.filePath("menu[1].mp4")));
    }
    EXPECT_NEAR(runs[0].pictures, 4 * 30000.0 / 1001, 1.0);
    EXPECT_EQ(runs[0].pictures, runs[1].pictures);
    EXPECT_EQ(runs[0].pictureHash, runs[1].pictureHash);
    EXPECT_NEAR(runs[0].rate, 30000.0 / 1001, 0.001);
}

// What a run given its arguments as raw bytes printed, and how it ended; for file names that no
// QString carries unchanged.
struct ByteRun {
    int status = -1;
    std::string out;
};

ByteRun RunWithBytes(const std::vector<std::string>& args, const char* lang, const std::string& outFile) {
    ByteRun r;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::setenv("LANG", lang, 1);
        ::unsetenv("LC_ALL");
        std::vector<char*> argv;
        const std::string program = Program().toStdString();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // A generous bound that only catches a hang.
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (timer.elapsed() > 400000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return r;
        }
        ::usleep(100000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile printed(QString::fromStdString(outFile));
    if (printed.open(QIODevice::ReadOnly))
        r.out = printed.readAll().toStdString();
    return r;
}

// The names in folder as the bytes the file system holds.
std::set<std::string> ByteEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.insert(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// Removes a folder and all it holds by its bytes (QTemporaryDir cannot name what is not UTF-8).
struct RemoveTreeAtEnd {
    std::string folder;
    ~RemoveTreeAtEnd() {
        ::nftw(
            folder.c_str(),
            [](const char* path, const struct stat*, int type, FTW*) {
                return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
};

// Linux file names are bytes: a source folder and an output folder whose names are not UTF-8
// are listed, read and written as exactly those folders, whatever the locale says; the file
// named after the source folder carries its bytes, and nothing is made under a look-alike name.
TEST_F(CliConvert, FolderNamesThatAreNotUtf8KeepTheirBytes) {
    struct Case {
        const char* lang;
        std::string tail;
    };
    const Case cases[] = {{"C.UTF-8", "\xFF"}, {"C", " caf\xE9 \xC3(\x80"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        char pattern[] = "/tmp/kvc-bytes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const RemoveTreeAtEnd cleanup{pattern};
        const std::string root = std::string(pattern) + "/";
        const std::string source = root + "src" + c.tail;
        const std::string output = root + "out" + c.tail + "/";
        ASSERT_EQ(::symlink(DiscPath(kMenuDisc).c_str(), source.c_str()), 0);

        const ByteRun listed = RunWithBytes({"list", source}, c.lang, root + "list.txt");
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_NE(listed.out.find("Title 2"), std::string::npos) << listed.out;

        const ByteRun converted =
            RunWithBytes({"convert", source, "--title", "2", "--start", "20", "--end", "21", "--profile", "1",
                          "--output-folder", output, "--encoder-preset", "ultrafast"},
                         c.lang, root + "convert.txt");
        EXPECT_EQ(converted.status, 0) << converted.out;
        // A disc without a volume name is named after its folder, bytes and all.
        const std::string name = "src" + c.tail + "[2].mp4";
        EXPECT_NE(converted.out.find("Title 2: Completed " + output + name), std::string::npos)
            << converted.out;
        EXPECT_EQ(ByteEntries(output), std::set<std::string>{name});
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(avformat_open_input(&ctx, (output + name).c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(avformat_find_stream_info(ctx, nullptr), 0);
        EXPECT_NEAR(ctx->duration / double(AV_TIME_BASE), 1.0, 0.1);
        avformat_close_input(&ctx);
        EXPECT_EQ(ByteEntries(root),
                  (std::set<std::string>{"src" + c.tail, "out" + c.tail, "list.txt", "convert.txt"}));
    }
}

// Each profile of today's codecs, with the catalogue's defaults (constant quality), converts a few
// seconds of title 1 into a file that opens with the codec, tag, size and rate its profile says,
// and plays picture and sound together by the disc's flashes and beeps.
TEST_F(CliConvert, TodaysCodecProfilesPlayInSync) {
    struct Case {
        int profile;
        const char* ext;
        const char* videoCodec;
        const char* tag;
        int width, height;
        const char* audioCodec;
        double pictureShare; // of the frame's width: HD frames show the 4:3 picture between bars
    };
    const Case cases[] = {
        {11, "mp4", "hevc", "hvc1", 640, 480, "aac", 1.0},
        {12, "mp4", "av1", "av01", 640, 480, "aac", 1.0},
        {13, "mkv", "av1", "", 640, 480, "opus", 1.0},
        {14, "webm", "vp9", "", 640, 480, "opus", 1.0},
        {15, "mkv", "h264", "", 640, 480, "aac", 1.0},
        {36, "mp4", "hevc", "hvc1", 1920, 1080, "aac", 0.75},
        {24, "mp4", "hevc", "hvc1", 1920, 1080, "aac", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile);
        QProcess p;
        p.start(Program(),
                QStringList{"convert", QString::fromStdString(DiscPath(kMenuDisc)), "--title", "1",
                            "--profile", QString::number(c.profile), "--output-folder", folder.path(),
                            "--start", "30", "--end", "34", "--encoder-preset", "ultrafast"});
        const CliRun r = Finish(p, 400000);
        ASSERT_EQ(r.status, 0) << r.err.right(3000).toStdString();
        const QString file = folder.filePath(QStringLiteral("menu[1].") + c.ext);
        const StreamFacts f = Probe(file);
        ASSERT_TRUE(f.opened);
        EXPECT_EQ(f.videoCodec, c.videoCodec);
        EXPECT_EQ(f.videoTag, c.tag);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.audioCodec, c.audioCodec);
        const Marks marks = FindMarks(file, kFlashMinMeanLuma * c.pictureShare);
        EXPECT_NEAR(marks.rate, 30000.0 / 1001, 0.001);
        ASSERT_EQ(marks.flashes.size(), 4u) << "one flash a second";
        // The range's first beep opens the file, with no quiet before it to show its onset.
        const std::vector<double> offsets = Offsets(marks);
        ASSERT_GE(offsets.size(), 3u) << "a beep for every later flash";
        for (double offset : offsets)
            EXPECT_LE(std::fabs(offset), 0.040) << "offset " << offset;
        ASSERT_TRUE(QFile::remove(file));
    }
}

} // namespace
