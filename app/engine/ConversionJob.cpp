/*
 * Builds conversion jobs. JobFromSettings fills the fields shared by a batch from the settings and
 * the current profile. JobForRow copies such a template and adds one row's title, range, crop,
 * streams and chapters. Deinterlace modes are stored as names and matched against
 * kDeinterlaceChoices without regard to case.
 */
#include "ConversionJob.h"

#include "AppSettings.h"
#include "ChapterMarks.h"
#include "TitleEntry.h"

namespace kvc::engine {

QString DeinterlaceName(encoder::Deinterlace mode) {
    switch (mode) {
    case encoder::Deinterlace::Off:
        return QStringLiteral("Off");
    case encoder::Deinterlace::Auto:
        return QStringLiteral("Auto");
    case encoder::Deinterlace::Always:
        return QStringLiteral("Always");
    }
    // Reached only for a value outside the three named cases.
    return {};
}

std::optional<encoder::Deinterlace> DeinterlaceFromName(const QString& name) {
    for (encoder::Deinterlace mode : kDeinterlaceChoices)
        if (name.compare(DeinterlaceName(mode), Qt::CaseInsensitive) == 0)
            return mode;
    return std::nullopt;
}

ConversionJob JobFromSettings() {
    ConversionJob job;
    job.profile = g_profileCatalogue.CurrentProfileCopy();
    job.outputFolder = g_settings.outputFolder;
    job.encoderThreads = g_settings.encoderThreads;
    // An unknown deinterlace word in the settings falls back to Auto instead of failing the job.
    job.deinterlace = DeinterlaceFromName(g_settings.deinterlace).value_or(encoder::Deinterlace::Auto);
    job.videoAspectOption = g_settings.videoAspectOption;
    job.preview = g_settings.displayVideoWhenConvert != 0;
    job.shutdownComputer = g_settings.shutdownComputer != 0;
    return job;
}

ConversionJob JobForRow(const ConversionJob& jobTemplate, const TitleEntry& row) {
    ConversionJob job = jobTemplate;
    job.title = row.TitleNumber();
    job.range = JobRange{row.rangeEdited != 0, row.selectedStart, row.selectedEnd};
    job.crop =
        row.cropEnabled ? JobCrop{row.cropLeft, row.cropTop, row.cropRight, row.cropBottom} : JobCrop{};
    const DiscTitle& t = row.discTitle;
    // The choice is an index into the title's stream list; an index outside it gives -1, which
    // keeps the player's own audio.
    job.audioStream = t.audioChoice >= 0 && t.audioChoice < static_cast<int>(t.audioStreams.size())
                          ? static_cast<int>(t.audioStreams[t.audioChoice])
                          : -1;
    // An out-of-range subtitle index likewise gives -1, which turns subtitles off.
    job.subtitleStream =
        t.subtitleChoice >= 0 && t.subtitleChoice < static_cast<int>(t.subtitleStreams.size())
            ? static_cast<int>(t.subtitleStreams[t.subtitleChoice])
            : -1;
    // The picture height decides whether chapter times get the NTSC 1001/1000 clock stretch.
    SetJobChapters(job, t.chapterStarts, t.durationSeconds, static_cast<uint32_t>(t.pictureHeight));
    return job;
}

} // namespace kvc::engine
