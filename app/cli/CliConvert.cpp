#include "CliConvert.h"

#include "CliSetup.h"
#include "ProgressBar.h"

#include "AudioOutput.h"
#include "BatchDriver.h"
#include "ConversionJob.h"
#include "CoreDiscPlayer.h"
#include "EndOfBatch.h"
#include "FileNames.h"
#include "KVPlayer.h"
#include "LogChannel.h"
#include "OutputFolder.h"
#include "ProfileCatalogue.h"
#include "RunOutput.h"
#include "SourcePath.h"
#include "StopSignals.h"
#include "TitleSampling.h"
#include "TitleListWiring.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace kvc::cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The command line never powers the machine off, shows no file browser and sends no desktop
// notification: it reports the folder instead.
class TerminalDesktop : public engine::DesktopSession {
public:
    explicit TerminalDesktop(engine::DesktopSession& system) : system_(system) {}
    bool InhibitIdle(const QString& reason) override { return system_.InhibitIdle(reason); }
    void ReleaseIdle() override { system_.ReleaseIdle(); }
    bool PowerOff() override { return false; }
    bool OpenFolder(const QString& folder) override {
        Err(QStringLiteral("Output folder: %1\n").arg(folder));
        return true;
    }
    // The terminal already shows the batch's end; the desktop is not told.
    bool Notify(const QString&, const QString&) override { return false; }

private:
    engine::DesktopSession& system_;
};

int Usage(const QString& text) {
    Err(QStringLiteral("kvcindermark-cli: %1\n").arg(text));
    return kExitUsage;
}

// The job every title of the batch starts from: the settings' defaults with the options'
// profile, overrides, folder and encoder choices. Nothing of it is stored: the settings and the
// catalogue stay as they were loaded. An error text when refused.
QString BuildJobTemplate(const CliOptions& o, engine::ConversionJob& job) {
    job = engine::JobFromSettings();
    if (o.profileId) {
        job.profile = g_profileCatalogue.ProfileCopyByID(*o.profileId);
        if (!job.profile)
            return QStringLiteral("--profile: no profile has the ID %1 (see \"kvcindermark-cli profiles\")")
                .arg(*o.profileId);
    }
    if (!job.profile)
        return QStringLiteral("no output profile is available");
    if (!o.size.isEmpty())
        job.profile->videoSize.curValue = o.size;
    if (!o.videoBitrate.isEmpty())
        job.profile->videoBitrate.curValue = o.videoBitrate;
    if (!o.audioBitrate.isEmpty())
        job.profile->audioBitrate.curValue = o.audioBitrate;
    job.x264Preset = o.encoderPreset;
    if (o.deinterlace)
        job.deinterlace = *o.deinterlace;
    if (!o.outputFolder.isEmpty()) {
        QString folder = AbsoluteFileName(o.outputFolder);
        if (!folder.endsWith(u'/'))
            folder += u'/';
        job.outputFolder = folder;
    }
    if (o.threads)
        job.encoderThreads = *o.threads;
    job.shutdownComputer = false;
    // Without the preview the pictures are not drawn (off screen, every one of them), which
    // leaves the processors to the encoder.
    job.preview = false;
    return {};
}

// The title list sees the job's profile and folder, so its destinations and size estimates
// are the ones the batch writes.
disc::TitleListEnvironment EnvironmentFor(const engine::ConversionJob& job) {
    disc::TitleListEnvironment environment = disc::ApplicationTitleListEnvironment(
        [facts = disc::FactsOf(*job.profile)]() -> std::optional<disc::ProfileFacts> { return facts; });
    environment.outputFolder = [folder = job.outputFolder] { return folder; };
    return environment;
}

// Checks the titles to convert and applies the per-title options; an error text when refused.
QString SelectRows(disc::TitleListModel& model, const CliOptions& o) {
    if (o.all) {
        model.SetAllChecked(true);
    } else if (!o.titles.empty()) {
        model.SetAllChecked(false);
        for (int title : o.titles) {
            int row = -1;
            for (int r = 0; r < model.RowCount() && row < 0; ++r)
                row = model.Row(r)->TitleNumber() == title ? r : -1;
            if (row < 0)
                return QStringLiteral(
                           "--title %1: no such title in the list (titles under 60 seconds are not listed)")
                    .arg(title);
            model.SetChecked(row, true);
        }
    }
    for (int row = 0; row < model.RowCount(); ++row) {
        const TitleEntry entry = *model.Row(row);
        if (!entry.checked)
            continue;
        const int title = entry.TitleNumber();
        if (o.start || o.end) {
            const double start = o.start.value_or(0.0);
            const double end = o.end.value_or(entry.titleEnd);
            const bool endPast = end > entry.titleEnd;
            if (endPast || start >= entry.titleEnd)
                return QStringLiteral("%1 %2: the range lies past the end of title %3, which lasts %4 s")
                    .arg(endPast ? QStringLiteral("--end") : QStringLiteral("--start"))
                    .arg(endPast ? end : start)
                    .arg(title)
                    .arg(entry.titleEnd);
            if (start >= end)
                return QStringLiteral("--end %1: the range %2 to %1 s of title %3 is empty")
                    .arg(end)
                    .arg(start)
                    .arg(title);
            model.ApplyRange(row, start, end);
        }
        if (o.audio) {
            if (*o.audio >= entry.discTitle.audioNames.size())
                return QStringLiteral("--audio %1: title %2 has %3 audio streams")
                    .arg(*o.audio)
                    .arg(title)
                    .arg(entry.discTitle.audioNames.size());
            model.SelectAudio(row, *o.audio);
        }
        if (o.subtitle) {
            if (*o.subtitle >= entry.discTitle.subtitleNames.size())
                return QStringLiteral("--subtitle %1: title %2 has %3 subtitle streams")
                    .arg(*o.subtitle)
                    .arg(title)
                    .arg(entry.discTitle.subtitleNames.size());
            model.SelectSubtitle(row, *o.subtitle + 1);
        }
        if (o.crop) {
            const CropOption& c = *o.crop;
            const int width = entry.discTitle.pictureWidth;
            const int height = entry.discTitle.pictureHeight;
            // A crop outside the picture would stretch borders that do not exist into the output.
            if (width > 0 && height > 0 && (c.x + c.width > width || c.y + c.height > height))
                return QStringLiteral(
                           "--crop %1:%2:%3:%4: the area lies outside the %5x%6 picture of title %7")
                    .arg(c.x)
                    .arg(c.y)
                    .arg(c.width)
                    .arg(c.height)
                    .arg(width)
                    .arg(height)
                    .arg(title);
            model.ApplyCrop(row, c.x, c.y, c.width, c.height);
        }
    }
    if (model.FirstCheckedRow() < 0)
        return QStringLiteral("no title is checked");
    return {};
}

// "--crop auto": each checked title is cropped to what its sampled pictures show inside black
// bars; a title without bars, or whose pictures could not be read, is left whole and said so.
void ApplyAutomaticCrop(disc::TitleListModel& model, const QString& source) {
    for (int row = 0; row < model.RowCount(); ++row) {
        const TitleEntry entry = *model.Row(row);
        if (!entry.checked)
            continue;
        const int title = entry.TitleNumber();
        const CropRect full{0, 0, entry.discTitle.pictureWidth, entry.discTitle.pictureHeight};
        const std::optional<CropRect> found =
            kvc::player::ProposeBarCrop(kvc::player::SampleDiscTitle(source, title), full);
        if (!found) {
            Err(QStringLiteral("Title %1: no picture could be read to find black bars; not cropped\n")
                    .arg(title));
        } else if (*found == full) {
            Err(QStringLiteral("Title %1: no black bars; not cropped\n").arg(title));
        } else {
            Err(QStringLiteral("Title %1: black bars found; cropped to %2:%3:%4:%5\n")
                    .arg(title)
                    .arg(found->x)
                    .arg(found->y)
                    .arg(found->width)
                    .arg(found->height));
            model.ApplyCrop(row, found->x, found->y, found->width, found->height);
        }
    }
}

int ConvertBatch(const CliOptions& o, const StopSignals& stops) {
    QString error;
    const QString source = kvc::disc::NormaliseSource(o.source, error);
    if (source.isEmpty())
        return Usage(error);

    engine::ConversionJob job;
    error = BuildJobTemplate(o, job);
    if (!error.isEmpty())
        return Usage(error);

    // Nothing is heard from the command line; the clock paces the null sink all the same.
    kvc::player::SetNullAudio(true);
    kvc::playback::SetPlaybackLogger([](int level, const char* line) { WriteLog(level, "%s", line); });

    TerminalDesktop desktop(engine::TheDesktopSession());
    engine::SetDesktopSession(&desktop);

    int failed = 0;
    int completed = 0;
    {
        kvc::player::CorePlayerPort players;
        engine::BatchDriver driver(EnvironmentFor(job), players);
        driver.SetJobTemplate(job);
        // Before the title list picks its names: a name a killed run left claimed is free again.
        engine::RemoveDeadRuns(job.outputFolder);
        driver.LoadSource(source);
        if (const QString failure = driver.Model().LoadFailure(); !failure.isEmpty()) {
            engine::SetDesktopSession(nullptr);
            return Usage(failure);
        }
        if (driver.Model().RowCount() == 0) {
            engine::SetDesktopSession(nullptr);
            return Usage(
                QStringLiteral("%1: no DVD title of at least 60 seconds could be read").arg(o.source));
        }
        error = SelectRows(driver.Model(), o);
        if (error.isEmpty() && o.cropAuto)
            ApplyAutomaticCrop(driver.Model(), source);
        if (error.isEmpty())
            error = engine::CreateOutputFolder(job.outputFolder);
        if (!error.isEmpty()) {
            engine::SetDesktopSession(nullptr);
            return Usage(error);
        }

        ProgressBar bar(isatty(STDERR_FILENO) != 0);
        QEventLoop loop;
        engine::BatchObserver observer;
        observer.progressOpened = [&bar](int, const QString& caption) {
            // The finishing step follows a recording that reached its end.
            if (caption.startsWith(QStringLiteral("Remuxing ")))
                bar.Complete();
            bar.Status(caption);
        };
        observer.progress = [&bar](int title, double fraction, double elapsed, double total, const QString&) {
            bar.Update(title, fraction, elapsed, total);
        };
        observer.titleDone = [&](int title, bool ok, const QString& destination, const QString& reason) {
            bar.Finish();
            (ok ? completed : failed)++;
            QString line = QStringLiteral("Title %1: %2 %3")
                               .arg(title)
                               .arg(ok ? QStringLiteral("Completed") : QStringLiteral("Failed"), destination);
            if (!reason.isEmpty())
                line += QStringLiteral(" (%1)").arg(reason);
            Out(EncodeFileName(line + u'\n'));
        };
        observer.batchOver = [&] {
            bar.Finish();
            loop.quit();
        };
        driver.SetObserver(observer);

        QTimer interruptPoll;
        bool stopAsked = false;
        QObject::connect(&interruptPoll, &QTimer::timeout, [&] {
            if (stops.Received() != 0 && !stopAsked) {
                stopAsked = true;
                bar.Status(QStringLiteral("Stopping..."));
                driver.RequestUserStop();
            }
        });
        interruptPoll.start(100);

        if (!driver.StartBatch()) {
            engine::SetDesktopSession(nullptr);
            Err(QStringLiteral("kvcindermark-cli: the batch did not start\n"));
            return kExitFailed;
        }
        if (!driver.Finished())
            loop.exec();
        interruptPoll.stop();
        if (stops.Received() != 0) {
            engine::SetDesktopSession(nullptr);
            return kExitInterrupted;
        }
    }
    engine::SetDesktopSession(nullptr);
    return failed > 0 || completed == 0 ? kExitFailed : 0;
}

} // namespace

int RunConvert(const CliOptions& options, int& stopSignal) {
    // From the start: a closed standard error must not end the run at its first message.
    const StopSignals stops;
    const int status = ConvertBatch(options, stops);
    const int received = stops.Received();
    stopSignal = received == SIGINT ? 0 : received;
    return received == SIGINT ? kExitInterrupted : status;
}

} // namespace kvc::cli
