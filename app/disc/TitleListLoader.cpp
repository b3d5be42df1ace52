/*
 * Reads a DVD source's titles into a TitleListModel, normally on a worker thread. LoadTitleList
 * clears the model, opens the disc through DiscStructure, and stops with a failure text when the
 * disc is CSS-scrambled. Otherwise it walks every title, skipping those that do not play or last
 * under a minute, and appends each one with its streams, angles, chapters and a size estimate.
 * TitleListLoader runs one load at a time: Start refuses while one runs, and Wait, which the
 * destructor also calls, blocks until the flag clears and then joins the thread.
 */
#include "TitleListLoader.h"

#include "AppMessages.h"
#include "FileNames.h"
#include "LogChannel.h"
#include "TitleListModel.h"
#include "TitleListRules.h"
#include "Wait.h"

#include "CssScrambling.h"

#include <QFile>

#include <pthread.h>

namespace kvc::disc {

namespace {

constexpr double kShortestTitle = 60.0; // seconds; shorter titles are menus, logos and trailers
constexpr int kMaxPathBytes = 4095;     // the longest path the system accepts

// Loading messages are optional; without a callback they are dropped.
void Send(const TitleListLoadContext& context, int message) {
    if (context.sendToScreen)
        context.sendToScreen(message);
}

} // namespace

QString ScrambledSourceText(const QString& sourcePath) {
    const QByteArray path = EncodeFileName(sourcePath);
    const kvc::discinfo::ScramblingCheck check = kvc::discinfo::CheckScrambling(path.toStdString());
    if (!check.scrambled)
        return {};
    WriteLog(1, "DVD %s is CSS-encrypted and %s: its titles cannot be read\n", path.constData(),
             check.descramblerLoaded ? "libdvdcss could not decrypt it" : "libdvdcss is not installed");
    return QString::fromStdString(kvc::discinfo::ScrambledDiscText(check));
}

void LoadTitleList(TitleListModel& model, const QString& sourcePath, const TitleListLoadContext& context) {
    Send(context, kvc::msg::ShowLoading);
    model.Clear();
    model.SetSourcePath(sourcePath);

    // The profile is read once, so every row's estimate uses the same profile even if the
    // selection changes mid-load.
    const auto profile = context.currentProfile ? context.currentProfile() : std::nullopt;

    kvc::discinfo::DiscStructure* disc = context.disc;
    const QByteArray path = EncodeFileName(sourcePath);
    bool opened = false;
    if (disc) {
        // Disconnecting first keeps the previous source from staying open when this one fails.
        disc->Disconnect();
        // A path over 4095 bytes is never passed to Connect and counts as a failed open.
        opened = path.size() <= kMaxPathBytes && disc->Connect(path.toStdString());
    }
    const QString scrambled = opened ? ScrambledSourceText(sourcePath) : QString();
    if (!opened) {
        WriteLog(0, "Open DVD %s failed\n", path.constData());
    } else if (!scrambled.isEmpty()) {
        model.SetLoadFailure(scrambled);
        disc->Disconnect();
    } else {
        // The volume identifier is the disc's, the same for every title.
        const QString discName = DiscNameFor(sourcePath, QString::fromStdString(disc->VolumeIdentifier()));
        const int titleCount = disc->TitleCount();
        for (int t = 1; t <= titleCount; ++t) {
            // Aspect, PictureSize, Angles and the stream queries take no title number, so they
            // read the title selected here and must follow this call.
            if (disc->PlayMovie(t) != 1)
                continue;
            // TitleLength takes the 0-based index, while PlayMovie and ChapterCount take the
            // 1-based number.
            const double length = disc->TitleLength(t - 1);
            // Written as a negation so a NaN length is skipped too.
            if (!(length >= kShortestTitle))
                continue;
            const int chapters = disc->ChapterCount(t);
            std::vector<double> chapterStarts = disc->ChapterStarts(t);
            const int aspect = disc->Aspect();

            DiscTitle title;
            title.titleIndex = t - 1;
            title.sourcePath = sourcePath;
            title.durationSeconds = length;
            title.chapterStarts = std::move(chapterStarts);
            title.aspectRatio = AspectRatioFor(aspect);
            disc->PictureSize(&title.pictureWidth, &title.pictureHeight);
            title.audioChoice = 0;
            title.subtitleChoice = -1;
            int currentAngle = 0;
            int angleCount = 0;
            disc->Angles(&currentAngle, &angleCount);
            title.angleChoice = currentAngle;
            for (int angle = 1; angle <= angleCount; ++angle)
                title.angles.push_back(static_cast<uint32_t>(angle));
            // Both are called before the per-stream loops, which rely on them for the selected
            // title.
            disc->AudioTracks();
            disc->Subtitles();
            // -1 marks an absent stream; audio stream numbers run 0..7 and subtitle numbers 0..31.
            for (int i = 0; i <= 7; ++i) {
                if (disc->AudioStream(i) == -1)
                    continue;
                title.audioStreams.push_back(static_cast<uint32_t>(i));
                title.audioNames << QString::fromStdString(disc->AudioStreamText(i));
            }
            for (int i = 0; i <= 31; ++i) {
                if (disc->SubtitleStream(i) == -1)
                    continue;
                title.subtitleStreams.push_back(static_cast<uint32_t>(i));
                title.subtitleNames << QString::fromStdString(disc->SubtitleStreamText(i));
            }
            title.discName = discName;

            const int row = model.AppendTitle(std::move(title), chapters, AspectName(aspect),
                                              LoadSizeEstimate(length, profile));
            // Each appended row is offered with its chapter count, after its row number is known.
            model.OfferAsBest(row, chapters);
        }
        disc->Disconnect();
    }
    // The redraw and CloseLoading run on every path, including failed and scrambled opens.
    model.RedrawAll();
    Send(context, kvc::msg::CloseLoading);
}

TitleListLoader::~TitleListLoader() {
    Wait();
}

bool TitleListLoader::Start(TitleListModel& model, const QString& sourcePath, TitleListLoadContext context) {
    std::lock_guard guard(mutex_);
    // exchange sets the flag and reports its old value in one step, so two concurrent Starts
    // cannot both pass.
    if (running_.exchange(true))
        return false;
    // A finished previous thread stays joinable; assigning over a joinable std::thread would
    // terminate the program.
    if (thread_.joinable())
        thread_.join();
    thread_ = std::thread([this, &model, sourcePath, context = std::move(context)] {
        pthread_setname_np(pthread_self(), "DiscLoad");
        LoadTitleList(model, sourcePath, context);
        // The flag is cleared only after the model is filled, yet the thread stays joinable until
        // the next Start or Wait joins it.
        running_ = false;
    });
    return true;
}

void TitleListLoader::Wait() {
    // The flag is polled before the mutex is taken, and the join happens under the mutex, so a
    // racing Start cannot replace thread_ while it is joined.
    kvc::WaitUntil([this] { return !running_.load(); }, -1, 10);
    std::lock_guard guard(mutex_);
    if (thread_.joinable())
        thread_.join();
}

} // namespace kvc::disc
