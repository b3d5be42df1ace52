/*
 * Turns the encoder's output into the profile's final file and writes the extras that go with it.
 * ChooseEncodeTarget picks a temporary encode file for some formats. RunFinishingSteps later reads
 * the same fixed names, so the two must stay in step. Each conversion step fetches its library
 * functions anew through LoadFinishing, which uses an installed test loader or else the linked
 * functions. Progress goes to the owner as messages, and OnFinishProgress tells the library
 * whether finishing may go on. Flash-style formats also get an HTML player page, and PSP formats
 * get a thumbnail.
 */
#include "FinishingSteps.h"

#include "AppMessages.h"
#include "AppPaths.h"
#include "ConversionRun.h"
#include "FileNames.h"
#include "Finishing.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "ProfileCatalogue.h"
#include "TextConvert.h"
#include "Wait.h"

#include <QFile>
#include <mutex>

namespace kvc::engine {
namespace {

std::mutex g_loaderLock; // guards g_loader
FinishingLoader g_loader;

// Each step "loads" the library anew, so a test's loader sees every step; a missing library or
// export skips the call.
FinishingExports LoadFinishing(bool& loaded) {
    FinishingLoader loader;
    {
        std::lock_guard<std::mutex> lock(g_loaderLock);
        loader = g_loader;
    }
    FinishingExports exports;
    // A test loader's return value decides whether any export is called; the exports it filled are
    // used as they are.
    if (loader) {
        loaded = loader(exports);
        return exports;
    }
    exports.recreate3gp = &finishing::Recreate3gp;
    exports.convertAudioFile = &finishing::ConvertAudioFile;
    exports.remuxSwfFile = &finishing::RemuxSWFFile;
    exports.captureThm = &finishing::CaptureTHM;
    loaded = true;
    return exports;
}

void Send(QObject* owner, int message, AppPayload payload = {}) {
    // With a null owner no message is sent, so finishing can run without a window.
    if (owner)
        SendAppMessage(owner, message, std::move(payload));
}

std::string K(const QString& value) {
    // E.g. "128" becomes "128k".
    return ToUtf8(value) + "k";
}

bool IsAudioFormat(const QString& f) {
    return f == "au" || f == "amr" || f == "m4a" || f == "wav";
}

bool Is3gpWithAmr(const QString& format, const QString& audioCodec) {
    return (format == "3ggp" || format == "3ggp2") && audioCodec == "amr_nb";
}

QByteArray Number(int v) {
    return QByteArray::number(v);
}

} // namespace

void SetFinishingLoader(FinishingLoader loader) {
    std::lock_guard<std::mutex> lock(g_loaderLock);
    g_loader = std::move(loader);
}

// Checks 3GP with amr_nb before the audio formats, so "3ggp" with another codec falls through to
// the final path. Audio formats encode to temp.mp3 with the fixed audio overrides, and swf encodes
// to temp.swf.
EncodeTarget ChooseEncodeTarget(const QString& format, const QString& audioCodec, const QString& outputFolder,
                                const QString& outputPath) {
    EncodeTarget target;
    if (Is3gpWithAmr(format, audioCodec))
        target.file = outputFolder + (format == "3ggp" ? "temp.3gp" : "temp.3g2");
    else if (IsAudioFormat(format)) {
        target.file = outputFolder + "temp.mp3";
        target.audioOverrides = true;
    } else if (format == "swf")
        target.file = outputFolder + "temp.swf";
    else {
        target.file = outputPath;
        return target;
    }
    // Only a temporary target is removed beforehand; the final output path is left for the encoder
    // to overwrite.
    RemoveFile(target.file);
    return target;
}

// The percent is truncated, e.g. 42.7 is sent as 42. Returns 1 once finishingAllowed is false and
// 0 otherwise, back to the library that called it.
int OnFinishProgress(float percent, void* owner) {
    Send(static_cast<QObject*>(owner), msg::FinishingProgress, static_cast<int>(percent));
    WaitStep(0);
    return ActiveRun().finishingAllowed.load() ? 0 : 1;
}

// E.g. "/out/Movie.v1.mp4" gives "Movie.v1"; a name without a dot is returned whole.
QString PageBaseName(const QString& outputPath) {
    QString name = outputPath.mid(outputPath.lastIndexOf('/') + 1);
    int dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

// E.g. "/a/b.mp4" gives "/a/b.THM" and "/a.d/b" gives "/a.d/b.THM".
QString ThumbnailPath(const QString& outputPath) {
    // Only a dot in the file name starts an extension; without one the name gets ".THM" added
    // rather than a file "THM" somewhere else.
    int slash = outputPath.lastIndexOf('/');
    int dot = outputPath.lastIndexOf('.');
    if (dot <= slash)
        return outputPath + ".THM";
    return outputPath.left(dot + 1) + "THM";
}

// Width and height are written as decimal text and the movie bytes are inserted as given. The Flv
// page returns from inside the if; any other page gets the Swf layout.
QByteArray BuildPlayerPage(PlayerPage page, const QByteArray& movie, int width, int height) {
    const QByteArray w = Number(width), h = Number(height);
    // q opens a quoted attribute value that the following literal text closes.
    const QByteArray q = "\"";
    QByteArray s;
    if (page == PlayerPage::Flv) {
        s += "<html><head><title>KV Software</title>\n";
        s += "<style><!-- \\\\\n";
        s += "body,td,a,.h{font-family:arial,sans-serif;}\n";
        s += "a{text-decoration:none; color:blue}\n";
        s += ".h{font-size: 20px;}\n";
        s += "//--></style></head><body>\n";
        s += "<table height=100% width=100%>\n";
        s +=
            "<tr><td valign=top align=center><object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
            "codebase=" +
            q + kPluginDownloadHost +
            "/pub/shockwave/cabs/flash/swflash.cab#version=6,0,29,0\" type=\"application/x-shockwave-flash\" "
            "data=\"flv_player.swf?file=" +
            movie + "\" width=" + w + " height=" + h + " wmode=\"transparent\">\n";
        s += "<param name=\"movie\" value=\"flv_player.swf?file=" + movie + "\"/>\n";
        s += "<param name=\"wmode\" value=\"transparent\"/>\n";
        s += "<embed src=\"flv_player.swf?" + movie + "\" wmode=transparent WIDTH=" + w + " HEIGHT=" + h +
             " TYPE=\"application/x-shockwave-flash\" PLUGINSPAGE=" + q + kPluginInfoPage + q +
             "></embed></object></td></tr>\n";
        s += "<tr><td align=center><font size=-2><a href=" + q + kHomePage + q +
             ">Made with KV Cindermark</a></font></td></tr></table></body></html>";
        return s;
    }
    // The Swf page loads swf_player.swf, passes the movie through script on load and names it
    // directly in the embed tag.
    s += "<!-- saved from url=(0013)about:internet -->\n";
    s += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
    s += "<HTML>\n<HEAD>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n";
    s += "<TITLE>KV Software</TITLE>\n</HEAD>\n";
    s += "<BODY bgcolor=\"#ffffff\"Onload=\"javascript:set_movie('" + movie +
         "'); fs_play(); fs_color(1)\">\n";
    s += "<script language=\"JavaScript\">\n<!--\n";
    s += "var isInternetExplorer = navigator.appName.indexOf(\"Microsoft\") != -1;\n";
    s += "function fs_player_DoFSCommand(command, args) {\n";
    s += "var fs_playerObj = isInternetExplorer ? document.all.fs_player : document.fs_player;\n";
    s += "   if(command=='error')\n";
    s += " {alert(\"ERROR! \"+args);}\n";
    s += "}\n";
    s += "function set_movie(tt1)\n{\n document.all['fs_player'].FlashVars='movie_name='+tt1;\n}\n";
    s += "function fs_play()\n{\n document.all['fs_player'].FlashVars='player_command=play';\n}\n";
    s += "function fs_stop()\n{\n document.all['fs_player'].FlashVars='player_command=stop';\n}\n";
    s += "function fs_color(tt1)\n{\n document.all['fs_player'].FlashVars='player_color='+tt1;\n}\n";
    s += "//-->\n</script>\n<TABLE WIDTH=\"100%\" HEIGHT=\"100%\">\n<TR><TD>\n<CENTER>\n";
    s += "<object classid=\"clsid:d27cdb6e-ae6d-11cf-96b8-444553540000\"\n";
    s += " codebase=" + q + kPluginDownloadHost + "/pub/shockwave/cabs/flash/swflash.cab#version=8,0,0,0\"\n";
    s += "WIDTH=\"" + w + "\" HEIGHT=\"" + h + "\"  id=\"fs_player\" align=\"middle\">\n";
    s += "<param name=\"allowScriptAccess\" value=\"sameDomain\" />\n";
    s += "<param name=\"movie\" value=\"swf_player.swf\" />\n";
    s += "<param name=\"quality\" value=\"high\" />\n";
    s += "<param name=\"bgcolor\" value=\"#ffffff\" />\n";
    s += "<embed src=\"" + movie + "\" quality=\"high\" bgcolor=\"#ffffff\" WIDTH=\"" + w + "\" HEIGHT=\"" +
         h + "\" \n";
    s += "swLiveConnect=true id=\"fs_player\" name=\"fs_player\" align=\"middle\" "
         "allowScriptAccess=\"sameDomain\" "
         "type=\"application/x-shockwave-flash\" pluginspage=" +
         q + kPluginInfoPage + q + " />\n";
    s += "</OBJECT>\n</CENTER>\n</TD></TR>\n</TABLE>\n</BODY>\n</HTML>\n";
    return s;
}

// The result reflects only the page write; copying the player file is not reported.
bool WritePlayerPage(PlayerPage page, const QString& outputPath, const QString& outputFolder, int width,
                     int height) {
    const QString player = page == PlayerPage::Flv ? "flv_player.swf" : "swf_player.swf";
    // The player is copied when this build ships one; the page is written either way.
    const QString source = ExecutableFolder() + player;
    if (QFile::exists(source)) {
        // The old copy is removed before the player is written again.
        RemoveFile(outputFolder + player);
        QFile shipped(source);
        if (shipped.open(QIODevice::ReadOnly))
            WriteWholeFile(outputFolder + player, shipped.readAll());
    }
    const QString base = PageBaseName(outputPath);
    // The page names the movie beside it by the bytes of its file name.
    const QByteArray movie = EncodeFileName(base + (page == PlayerPage::Flv ? ".flv" : ".swf"));
    const QString pagePath = outputFolder + base + ".html";
    const bool ok = WriteWholeFile(pagePath, BuildPlayerPage(page, movie, width, height));
    if (!ok)
        WriteLog(1, "Cannot write the player page %s\n", EncodeFileName(pagePath).constData());
    return ok;
}

// Does nothing without a profile. At most one format branch runs, and then, independently, the PSP
// thumbnail step.
void RunFinishingSteps(const FinishingRun& run) {
    if (!run.profile)
        return;
    const AVOutputProfile& p = *run.profile;
    const QString& format = p.format;
    // Converted once and kept alive, so the pointers passed to the library stay valid during each
    // call.
    const std::string out = FileNameBytes(run.outputPath);
    QObject* owner = run.owner;

    if (Is3gpWithAmr(format, p.audioCodec.curValue)) {
        WriteLog(0, "Convert file: begin remux 3gp, 3ggp2 file.\n");
        Send(owner, msg::FinishingProgress, 0);
        const QString temp = run.outputFolder + (format == "3ggp" ? "temp.3gp" : "temp.3g2");
        bool loaded = false;
        FinishingExports lib = LoadFinishing(loaded);
        if (loaded && lib.recreate3gp)
            lib.recreate3gp(FileNameBytes(temp).c_str(), out.c_str(), ToUtf8(p.ext).c_str(),
                            ToUtf8(p.videoCodec.curValue).c_str(), K(p.videoBitrate.curValue).c_str(),
                            ToUtf8(p.audioCodec.curValue).c_str(), ToUtf8(p.audioBitrate.curValue).c_str(),
                            &OnFinishProgress, owner);
        // The temporary file is removed even when no export was available or the call did not
        // finish.
        RemoveFile(temp);
        WriteLog(0, "Convert file: End remux 3gp, 3ggp2 file.\n");
        Send(owner, msg::CloseProgress);
    } else if (IsAudioFormat(format)) {
        WriteLog(0, "Convert file: begin remux au, amr, m4a wav file.\n");
        Send(owner, msg::FinishingProgress, 0);
        const QString mp3 = run.outputFolder + "temp.mp3";
        const bool m4a = format == "m4a";
        const QString mp4 = run.outputFolder + "temp.mp4";
        // A stale temp.mp4 is removed first, so the IsFile check after the call sees only this
        // run's result.
        if (m4a)
            RemoveFile(mp4);
        bool loaded = false;
        FinishingExports lib = LoadFinishing(loaded);
        if (loaded && lib.convertAudioFile)
            lib.convertAudioFile(FileNameBytes(mp3).c_str(), m4a ? FileNameBytes(mp4).c_str() : out.c_str(),
                                 ToUtf8(format).c_str(), ToUtf8(p.audioCodec.curValue).c_str(),
                                 K(p.audioBitrate.curValue).c_str(), ToUtf8(p.sampleRate.curValue).c_str(),
                                 ToUtf8(p.channels.curValue.left(1)).c_str(), &OnFinishProgress, owner);
        // The existing output is replaced only when the library produced temp.mp4; otherwise it is
        // left untouched.
        if (m4a && IsFile(mp4)) {
            RemoveFile(run.outputPath);
            RenameFile(mp4, run.outputPath);
        }
        WriteLog(0, "Convert file: end remux au, amr, m4a wav file.\n");
        RemoveFile(mp3);
        Send(owner, msg::CloseProgress);
    } else if (format == "flv") {
        WriteLog(0, "Convert file: begin wite flv html file.\n");
        WritePlayerPage(PlayerPage::Flv, run.outputPath, run.outputFolder, run.outputWidth, run.outputHeight);
        WriteLog(0, "Convert file: end wite flv html file.\n");
    } else if (format == "swf") {
        WriteLog(0, "Convert file: begin remux swf file.\n");
        Send(owner, msg::FinishingProgress, 0);
        const QString temp = run.outputFolder + "temp.swf";
        bool loaded = false;
        FinishingExports lib = LoadFinishing(loaded);
        if (loaded && lib.remuxSwfFile)
            lib.remuxSwfFile(FileNameBytes(temp).c_str(), out.c_str(), K(p.videoBitrate.curValue).c_str(),
                             K(p.audioBitrate.curValue).c_str(), &OnFinishProgress, owner);
        RemoveFile(temp);
        WriteLog(0, "Convert file: end remux swf file.\n");
        WriteLog(0, "Convert file: begin write swf html file.\n");
        WritePlayerPage(PlayerPage::Swf, run.outputPath, run.outputFolder, run.outputWidth, run.outputHeight);
        WriteLog(0, "Convert file: end write swf html file.\n");
        Send(owner, msg::CloseProgress);
    }

    // Runs after any format branch, using the final output path.
    if (format == "psp-mp4" || format == "psp-avc") {
        WriteLog(0, "Convert file: begin write THM File.\n");
        // Paths cross to the library as at most 259 bytes plus the terminator.
        std::string thumb = FileNameBytes(ThumbnailPath(run.outputPath));
        std::string file = out;
        // 259 bytes plus the terminator fill 260 bytes. A longer path skips the capture and is
        // only logged.
        if (file.size() > 259 || thumb.size() > 259) {
            WriteLog(1, "The thumbnail path is too long\n");
        } else {
            bool loaded = false;
            FinishingExports lib = LoadFinishing(loaded);
            if (loaded && lib.captureThm)
                lib.captureThm(file.c_str(), thumb.c_str());
        }
        WriteLog(0, "Convert file: end THM File.\n");
    }
}

} // namespace kvc::engine
