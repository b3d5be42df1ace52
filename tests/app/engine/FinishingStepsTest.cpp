// RunFinishingSteps branch by branch on real temporary files from the encoder: the log lines
// and messages in their order, the final files, the temporary files gone, the pages byte for
// byte, the thumbnail path rules, and a missing library or a cancel ending the run cleanly.
#include "AppMessages.h"
#include "AppPaths.h"
#include "ConversionRun.h"
#include "EncodeHelpers.h"
#include "FinishingSteps.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "OutputProbe.h"
#include "ProfileCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace kvc;
using namespace kvc::engine;
using namespace kvc::testing;

namespace {

// The owner screen: records the messages it is sent.
class Recorder : public QObject {
public:
    // Each entry pairs a message id with its number, kept in arrival order so the tests can check
    // the first, the last and the second-to-last.
    std::vector<std::pair<int, intptr_t>> messages;
    // Only AppMessageEvent events are recorded and accepted by returning true; every other event
    // type goes on to QObject::event.
    bool event(QEvent* e) override {
        if (e->type() == AppMessageEvent::eventType()) {
            auto* m = static_cast<AppMessageEvent*>(e);
            messages.emplace_back(m->message, m->Number());
            return true;
        }
        return QObject::event(e);
    }
};

// Fills only the format, the extension and the curValue of each setting. The frame rate is always
// "15", the same rate Encode passes to the encoder.
AVOutputProfile MakeProfile(const char* format, const char* ext, const char* vcodec, const char* vrate,
                            const char* acodec, const char* arate, const char* srate, const char* ch) {
    AVOutputProfile p;
    p.format = format;
    p.ext = ext;
    p.videoCodec.curValue = vcodec;
    p.videoBitrate.curValue = vrate;
    p.frameRate.curValue = "15";
    p.audioCodec.curValue = acodec;
    p.audioBitrate.curValue = arate;
    p.sampleRate.curValue = srate;
    p.channels.curValue = ch;
    return p;
}

class FinishingStepsTest : public ::testing::Test {
protected:
    // Creates at most one QCoreApplication per process. argc and argv are static because
    // QCoreApplication keeps references to them for its whole lifetime. FFmpeg's log level is
    // raised to errors only, which keeps its output quiet while the encoder runs.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "FinishingStepsTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        av_log_set_level(AV_LOG_ERROR);
    }
    // The observer keeps only lines that start with "Convert file", so log holds just the begin
    // and end lines of the finishing steps. finishingAllowed is 1 so the progress callback does
    // not report a cancel; the cancel test shows it returns 1 when this is 0.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/";
        SetLogObserver([this](int, const QString& line) {
            if (line.startsWith("Convert file"))
                log << line;
        });
        ActiveRun().finishingAllowed = 1;
    }
    // Clears the observer, puts the default loader back and clears finishingAllowed, so no test
    // inherits another test's hooks or permission.
    void TearDown() override {
        SetLogObserver({});
        SetFinishingLoader({});
        ActiveRun().finishingAllowed = 0;
    }
    // Writes the encoder's file for the profile as the run would, through the encode target.
    QString Encode(const AVOutputProfile& p, const QString& outputPath, const char* size = "176:144") {
        // ChooseEncodeTarget picks where the encoder writes. As the target table checks, it also
        // deletes an older temporary file of that name first.
        EncodeTarget t = ChooseEncodeTarget(p.format, p.audioCodec.curValue, folder, outputPath);
        // When the target overrides the audio, the temporary file gets fixed 128 bitrate, 44100 Hz
        // and 2 channels instead of the profile's values. left(1) turns a channel label such as "2
        // (Stereo)" into "2".
        EncodeCase c{p.format.toStdString(),
                     p.videoCodec.curValue.toStdString(),
                     p.videoBitrate.curValue.toStdString(),
                     size,
                     "",
                     "15",
                     p.audioCodec.curValue.toStdString(),
                     t.audioOverrides ? "128" : p.audioBitrate.curValue.toStdString(),
                     t.audioOverrides ? "44100" : p.sampleRate.curValue.toStdString(),
                     t.audioOverrides ? "2" : p.channels.curValue.left(1).toStdString()};
        std::vector<std::string> lines;
        // Collects the encoder's log lines, which are joined into the failure message if the
        // encode does not return 0.
        encoder::EncodeParams params = MakeParams(c, t.file.toStdString(), &lines);
        SyntheticSource source;
        source.seconds = 3.0;
        EXPECT_EQ(RunEncode(params, source), 0) << JoinLog(lines);
        // Returns the target path, which the tests compare against the expected temporary name or
        // the output path.
        return t.file;
    }
    // The temporary directory is removed with its contents when the fixture is destroyed; folder
    // ends in "/" so file names can be appended directly.
    QTemporaryDir dir;
    QString folder;
    QStringList log;
    Recorder owner;
};

TEST_F(FinishingStepsTest, EncodeTargetTable) {
    struct Case {
        const char* format;
        const char* audio;
        const char* file; // relative to the output folder; "" = the output path
        bool overrides;
    } cases[] = {
        {"3ggp", "amr_nb", "temp.3gp", false},
        {"3ggp2", "amr_nb", "temp.3g2", false},
        {"3ggp", "aac", "", false},
        {"au", "pcm_mulaw", "temp.mp3", true},
        {"amr", "amr_nb", "temp.mp3", true},
        {"m4a", "aac", "temp.mp3", true},
        {"wav", "pcm_s16le", "temp.mp3", true},
        {"swf", "mp3", "temp.swf", false},
        {"flv", "mp3", "", false},
        {"psp-mp4", "aac", "", false},
    };
    // Every case reuses the same folder. A case with a temporary name first creates that file, so
    // the check below can prove that ChooseEncodeTarget deletes it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString out = folder + "movie.out";
        if (*c.file) {
            QFile f(folder + c.file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EncodeTarget t = ChooseEncodeTarget(c.format, c.audio, folder, out);
        // The expected path is the folder plus the temporary name, or the output path itself when
        // the case names no temporary file.
        EXPECT_EQ(t.file, *c.file ? folder + c.file : out);
        EXPECT_EQ(t.audioOverrides, c.overrides);
        if (*c.file) {
            EXPECT_FALSE(QFile::exists(t.file)) << "the old temporary file is deleted first";
        }
    }
}

// For 3ggp2 with amr_nb, the encoder writes temp.3g2 and the finishing step rebuilds it into the
// output path.
TEST_F(FinishingStepsTest, ThreeGppWithAmrNbIsRecreated) {
    AVOutputProfile p = MakeProfile("3ggp2", "3g2", "mpeg4", "200", "amr_nb", "12.2", "8000", "1");
    const QString out = folder + "clip.3g2";
    QString temp = Encode(p, out);
    ASSERT_EQ(temp, folder + "temp.3g2");
    // The arguments are the profile, the output path, the folder, the picture width and height,
    // and the object that receives the progress messages.
    RunFinishingSteps({&p, out, folder, 176, 144, &owner});
    EXPECT_EQ(log, QStringList({"Convert file: begin remux 3gp, 3ggp2 file.\n",
                                "Convert file: End remux 3gp, 3ggp2 file.\n"}));
    EXPECT_FALSE(QFile::exists(temp));
    ProbeResult r = ProbeFile(out.toStdString(), false);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.audioCodec, "amr_nb");
    EXPECT_EQ(r.videoCodec, "mpeg4");
    // At least three messages are needed: progress 0 first, progress 100 second to last, and the
    // close message last.
    ASSERT_GE(owner.messages.size(), 3u);
    EXPECT_EQ(owner.messages.front(), std::make_pair(msg::FinishingProgress, intptr_t(0)));
    EXPECT_EQ(owner.messages.back(), std::make_pair(msg::CloseProgress, intptr_t(0)));
    EXPECT_EQ(owner.messages[owner.messages.size() - 2],
              std::make_pair(msg::FinishingProgress, intptr_t(100)));
}

// For these four formats the encoder writes temp.mp3. Only the finishing step produces the
// requested codec at the output path.
TEST_F(FinishingStepsTest, AudioFormatsComeFromTheMp3AndM4aOnlyThroughTheMove) {
    struct Case {
        const char* format;
        const char* codec;
        const char* rate;
        const char* samples;
        const char* channels;
        const char* expectCodec;
    } cases[] = {
        {"au", "pcm_mulaw", "64", "8000", "1", "pcm_mulaw"},
        {"amr", "amr_nb", "12.2", "8000", "1", "amr_nb"},
        {"m4a", "aac", "128", "44100", "2 (Stereo)", "aac"},
        {"wav", "pcm_s16le", "1411", "44100", "2", "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Clears the log and the messages because the fixture, and so both lists, lasts across
        // every case of the loop.
        log.clear();
        owner.messages.clear();
        AVOutputProfile p =
            MakeProfile(c.format, c.format, "h264", "600", c.codec, c.rate, c.samples, c.channels);
        const QString out = folder + "song." + c.format;
        QString temp = Encode(p, out);
        ASSERT_EQ(temp, folder + "temp.mp3");
        // For m4a, a stale temp.mp4 must not reach the output.
        if (QString(c.format) == "m4a") {
            QFile stale(folder + "temp.mp4");
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        // A width and height of 0 are passed because these outputs carry no picture.
        RunFinishingSteps({&p, out, folder, 0, 0, &owner});
        EXPECT_EQ(log, QStringList({"Convert file: begin remux au, amr, m4a wav file.\n",
                                    "Convert file: end remux au, amr, m4a wav file.\n"}));
        EXPECT_FALSE(QFile::exists(temp));
        EXPECT_FALSE(QFile::exists(folder + "temp.mp4"));
        ProbeResult r = ProbeFile(out.toStdString(), false);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.audioCodec, c.expectCodec);
        EXPECT_EQ(owner.messages.front(), std::make_pair(msg::FinishingProgress, intptr_t(0)));
        EXPECT_EQ(owner.messages.back(), std::make_pair(msg::CloseProgress, intptr_t(0)));
    }
}

// The pages as they must come out, transcribed separately from the code that builds them.
const char kFlvPage[] =
    "<html><head><title>KV Software</title>\n"
    "<style><!-- \\\\\n"
    "body,td,a,.h{font-family:arial,sans-serif;}\n"
    "a{text-decoration:none; color:blue}\n"
    ".h{font-size: 20px;}\n"
    "//--></style></head><body>\n"
    "<table height=100% width=100%>\n"
    "<tr><td valign=top align=center><object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
    "codebase=\"https://kvcindermark.org/pub/shockwave/cabs/flash/swflash.cab#version=6,0,29,0\" "
    "type=\"application/x-shockwave-flash\" data=\"flv_player.swf?file=My Film.flv\" width=320 height=240 "
    "wmode=\"transparent\">\n"
    "<param name=\"movie\" value=\"flv_player.swf?file=My Film.flv\"/>\n"
    "<param name=\"wmode\" value=\"transparent\"/>\n"
    "<embed src=\"flv_player.swf?My Film.flv\" wmode=transparent WIDTH=320 HEIGHT=240 "
    "TYPE=\"application/x-shockwave-flash\" "
    "PLUGINSPAGE=\"https://kvcindermark.org/support/flash-player.html\"></embed></object></td></tr>\n"
    "<tr><td align=center><font size=-2><a href=\"https://kvcindermark.org/\">Made with KV "
    "Cindermark</a></font></td></tr></table></body></html>";

// Unlike the FLV page, this page names the output file "clip.swf" and takes its 176 by 144 size
// from the values passed to RunFinishingSteps. The FLV page takes "My Film.flv" and 320 by 240.
const char kSwfPage[] =
    "<!-- saved from url=(0013)about:internet -->\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"
    "<HTML>\n"
    "<HEAD>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
    "<TITLE>KV Software</TITLE>\n"
    "</HEAD>\n"
    "<BODY bgcolor=\"#ffffff\"Onload=\"javascript:set_movie('clip.swf'); fs_play(); fs_color(1)\">\n"
    "<script language=\"JavaScript\">\n"
    "<!--\n"
    "var isInternetExplorer = navigator.appName.indexOf(\"Microsoft\") != -1;\n"
    "function fs_player_DoFSCommand(command, args) {\n"
    "var fs_playerObj = isInternetExplorer ? document.all.fs_player : document.fs_player;\n"
    "   if(command=='error')\n"
    " {alert(\"ERROR! \"+args);}\n"
    "}\n"
    "function set_movie(tt1)\n"
    "{\n"
    " document.all['fs_player'].FlashVars='movie_name='+tt1;\n"
    "}\n"
    "function fs_play()\n"
    "{\n"
    " document.all['fs_player'].FlashVars='player_command=play';\n"
    "}\n"
    "function fs_stop()\n"
    "{\n"
    " document.all['fs_player'].FlashVars='player_command=stop';\n"
    "}\n"
    "function fs_color(tt1)\n"
    "{\n"
    " document.all['fs_player'].FlashVars='player_color='+tt1;\n"
    "}\n"
    "//-->\n"
    "</script>\n"
    "<TABLE WIDTH=\"100%\" HEIGHT=\"100%\">\n"
    "<TR><TD>\n"
    "<CENTER>\n"
    "<object classid=\"clsid:d27cdb6e-ae6d-11cf-96b8-444553540000\"\n"
    " codebase=\"https://kvcindermark.org/pub/shockwave/cabs/flash/swflash.cab#version=8,0,0,0\"\n"
    "WIDTH=\"176\" HEIGHT=\"144\"  id=\"fs_player\" align=\"middle\">\n"
    "<param name=\"allowScriptAccess\" value=\"sameDomain\" />\n"
    "<param name=\"movie\" value=\"swf_player.swf\" />\n"
    "<param name=\"quality\" value=\"high\" />\n"
    "<param name=\"bgcolor\" value=\"#ffffff\" />\n"
    "<embed src=\"clip.swf\" quality=\"high\" bgcolor=\"#ffffff\" WIDTH=\"176\" HEIGHT=\"144\" \n"
    "swLiveConnect=true id=\"fs_player\" name=\"fs_player\" align=\"middle\" "
    "allowScriptAccess=\"sameDomain\" "
    "type=\"application/x-shockwave-flash\" "
    "pluginspage=\"https://kvcindermark.org/support/flash-player.html\" />\n"
    "</OBJECT>\n"
    "</CENTER>\n"
    "</TD></TR>\n"
    "</TABLE>\n"
    "</BODY>\n"
    "</HTML>\n";

// An unreadable file yields the text "<missing>" instead of an empty array. A missing page then
// fails visibly rather than matching another empty result.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Nothing is encoded here. For flv the finishing step only writes the page and copies the player,
// and it sends the owner no messages.
TEST_F(FinishingStepsTest, FlvGetsItsPageAndNothingElse) {
    AVOutputProfile p = MakeProfile("flv", "flv", "flv1", "400", "mp3", "64", "22050", "2");
    const QString out = folder + "My Film.flv";
    // The player beside the executables is copied next to the page, replacing an older copy.
    SetExecutableFolder(KVC_RUNTIME_DIR);
    QFile stale(folder + "flv_player.swf");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    RunFinishingSteps({&p, out, folder, 320, 240, &owner});
    SetExecutableFolder(QString());
    // The copy is compared only when the runtime folder actually contains the player.
    if (QFile::exists(QString(KVC_RUNTIME_DIR) + "/flv_player.swf")) {
        EXPECT_EQ(ReadAll(folder + "flv_player.swf"), ReadAll(QString(KVC_RUNTIME_DIR) + "/flv_player.swf"));
    }
    EXPECT_EQ(log, QStringList({"Convert file: begin wite flv html file.\n",
                                "Convert file: end wite flv html file.\n"}));
    // The page is named after the output's base name with ".html", and the space in "My Film" is
    // kept.
    EXPECT_EQ(ReadAll(folder + "My Film.html"), QByteArray(kFlvPage));
    EXPECT_TRUE(owner.messages.empty());
}

TEST_F(FinishingStepsTest, SwfIsRemuxedAndGetsItsPage) {
    AVOutputProfile p = MakeProfile("swf", "swf", "flv1", "300", "mp3", "64", "22050", "2");
    const QString out = folder + "clip.swf";
    QString temp = Encode(p, out);
    ASSERT_EQ(temp, folder + "temp.swf");
    // An older page is replaced, not appended to.
    QFile old(folder + "clip.html");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // 5000 bytes of 'x' are more than the expected page, so a page written without truncating the
    // old file would leave a tail of x's and fail the byte comparison.
    old.write(QByteArray(5000, 'x'));
    old.close();
    RunFinishingSteps({&p, out, folder, 176, 144, &owner});
    // The remux lines come before the page lines, so the page is written only after the remux has
    // ended.
    EXPECT_EQ(log,
              QStringList({"Convert file: begin remux swf file.\n", "Convert file: end remux swf file.\n",
                           "Convert file: begin write swf html file.\n",
                           "Convert file: end write swf html file.\n"}));
    EXPECT_FALSE(QFile::exists(temp));
    // Probing the output path shows that the remuxed file, not the deleted temporary file, is now
    // at the output.
    EXPECT_EQ(ProbeFile(out.toStdString(), false).container, "swf");
    EXPECT_EQ(ReadAll(folder + "clip.html"), QByteArray(kSwfPage));
    EXPECT_EQ(owner.messages.front(), std::make_pair(msg::FinishingProgress, intptr_t(0)));
    EXPECT_EQ(owner.messages.back(), std::make_pair(msg::CloseProgress, intptr_t(0)));
}

TEST_F(FinishingStepsTest, PageAndThumbnailNames) {
    struct Case {
        const char* path;
        const char* base;
        const char* thumb;
    } cases[] = {
        {"/v/b.mp4", "b", "/v/b.THM"},
        {"/v/a.b.c.mp4", "a.b.c", "/v/a.b.c.THM"},
        {"/v.d/film", "film", "/v.d/film.THM"}, // no extension: the dot of the folder does not count
        {"film", "film", "film.THM"},
    };
    for (const Case& c : cases) {
        // The base name drops the folder and only the last extension; the thumbnail path keeps the
        // folder and puts ".THM" in place of the extension. For example, "/v/a.b.c.mp4" gives
        // "a.b.c" and "/v/a.b.c.THM".
        EXPECT_EQ(PageBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(ThumbnailPath(c.path), c.thumb) << c.path;
    }
}

TEST_F(FinishingStepsTest, PspOutputGetsAThumbnailBesideIt) {
    AVOutputProfile p = MakeProfile("psp-mp4", "mp4", "mpeg4", "500", "aac", "96", "24000", "2");
    const QString out = folder + "b.mp4";
    // A psp-mp4 profile has no temporary file: Encode writes straight to the output path.
    ASSERT_EQ(Encode(p, out, "320:240"), out);
    RunFinishingSteps({&p, out, folder, 320, 240, &owner});
    EXPECT_EQ(log, QStringList({"Convert file: begin write THM File.\n", "Convert file: end THM File.\n"}));
    ProbeResult r = ProbeFile((folder + "b.THM").toStdString(), false);
    ASSERT_TRUE(r.opened);
    // From the 320 by 240 clip, the thumbnail is expected at 160 by 120.
    EXPECT_EQ(r.width, 160);
    EXPECT_EQ(r.height, 120);
    EXPECT_TRUE(owner.messages.empty());
}

// Each case damages the library loading in a different way. The 3gp run and a psp thumbnail
// request are then both repeated under that loader.
TEST_F(FinishingStepsTest, AMissingLibraryOrExportSkipsTheCallButNotTheRest) {
    struct Case {
        const char* what;
        FinishingLoader loader;
    } cases[] = {
        {"library missing", [](FinishingExports&) { return false; }},
        {"export missing",
         [](FinishingExports& e) {
             e.captureThm = nullptr;
             e.recreate3gp = nullptr;
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The loader stays in place for both runs of the case; TearDown puts the default back.
        SetFinishingLoader(c.loader);
        log.clear();
        AVOutputProfile p = MakeProfile("3ggp", "3gp", "h263", "200", "amr_nb", "12.2", "8000", "1");
        const QString out = folder + "phone.3gp";
        // The output is removed first so the existence check reflects only this case's run.
        QFile::remove(out);
        QString temp = Encode(p, out);
        RunFinishingSteps({&p, out, folder, 176, 144, &owner});
        // The begin and end lines are still logged even though the call itself is skipped.
        EXPECT_EQ(log.size(), 2);
        EXPECT_FALSE(QFile::exists(temp)) << "the temporary file is still deleted";
        EXPECT_FALSE(QFile::exists(out)) << "so the output is missing, which nothing reports";

        log.clear();
        // psp-avc with an output that was never encoded: no thumbnail appears, but the two log
        // lines still do.
        AVOutputProfile psp = MakeProfile("psp-avc", "mp4", "h264_main_30", "500", "aac", "96", "24000", "2");
        RunFinishingSteps({&psp, folder + "none.mp4", folder, 320, 240, &owner});
        EXPECT_EQ(log.size(), 2);
        EXPECT_FALSE(QFile::exists(folder + "none.THM"));
    }
}

TEST_F(FinishingStepsTest, ACancelledStepEndsLikeACompletedOne) {
    AVOutputProfile p = MakeProfile("wav", "wav", "h264", "600", "pcm_s16le", "1411", "44100", "2");
    const QString out = folder + "cancel.wav";
    QString temp = Encode(p, out);
    ActiveRun().finishingAllowed = 0; // the user pressed cancel
    // With finishingAllowed at 0, the progress callback answers 1, which the finishing steps treat
    // as a cancel.
    EXPECT_EQ(OnFinishProgress(12.7f, &owner), 1);
    // Drops whatever that call sent, so the checks below see only the messages from
    // RunFinishingSteps.
    owner.messages.clear();
    // The cancelled run still logs begin and end, deletes the temporary file and ends with the
    // close message, just as a completed one does.
    RunFinishingSteps({&p, out, folder, 0, 0, &owner});
    EXPECT_EQ(log, QStringList({"Convert file: begin remux au, amr, m4a wav file.\n",
                                "Convert file: end remux au, amr, m4a wav file.\n"}));
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_FALSE(QFile::exists(out)) << "the cancelled conversion leaves no partial file";
    EXPECT_EQ(owner.messages.back(), std::make_pair(msg::CloseProgress, intptr_t(0)));

    ActiveRun().finishingAllowed = 1;
    owner.messages.clear();
    // Allowed again, the callback answers 0 and sends exactly one progress message. Its number is
    // 12, because 12.7 is truncated rather than rounded.
    EXPECT_EQ(OnFinishProgress(12.7f, &owner), 0);
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0], std::make_pair(msg::FinishingProgress, intptr_t(12)));
}

} // namespace
