#pragma once
// Pictures sampled across a playing title, for finding its black bars: the large crop dialog's
// Detect and the command line's "--crop auto" jump through the title the same way and propose
// the same crop.
#include "BlackBars.h"
#include "MediaSinks.h"
#include "PlayerLink.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kvc::player {

// What sampling needs of a player that shows a title.
class TitlePictures {
public:
    virtual ~TitlePictures() = default;
    virtual bool Live() const = 0;
    virtual double Length() const = 0; // seconds
    virtual void Seek(double seconds) = 0;
    // Pictures shown so far; it grows as playback goes on.
    virtual uint64_t PresentedCount() const = 0;
    // The picture shown last; no pixels when none has been shown.
    virtual kvc::encoder::LumaPicture CurrentLuma() const = 0;
};

// Pictures spread evenly over the title (never its very start or end, often black); each is
// taken once a few pictures have been shown after the jump, so it belongs to the new place.
// Jumps whose pictures do not come within a few seconds are skipped.
std::vector<kvc::encoder::LumaPicture> SampleTitlePictures(TitlePictures& title, int samples = 9);

// The crop in source pixels (full: the whole source picture) that removes only the bars of the
// sampled pictures, which may have been shown at another size; even-aligned. Nothing when no
// picture told anything (none sampled, all black, sizes differ).
std::optional<CropRect> ProposeBarCrop(const std::vector<kvc::encoder::LumaPicture>& pictures,
                                       const CropRect& full);

// Opens the disc at source without showing or sounding it, plays title and samples its pictures
// as SampleTitlePictures does; empty when the disc does not open or the title is not reached.
// No other player may be live meanwhile.
std::vector<kvc::encoder::LumaPicture> SampleDiscTitle(const QString& source, int title, int samples = 9);

// A video sink that keeps the luma of the last picture presented to it (the player's pictures
// are planar YUV, luma first).
class LumaKeepingSink : public kvc::playback::IVideoSink {
public:
    void PresentPicture(const kvc::playback::VideoPicture& picture, const kvc::playback::Rect& source,
                        const kvc::playback::Rect& dest) override;
    uint64_t PresentedCount() const { return m_presented.load(); }
    kvc::encoder::LumaPicture Last() const;

private:
    mutable std::mutex m_lock; // guards m_last; pictures arrive on the presentation thread
    kvc::encoder::LumaPicture m_last;
    std::atomic<uint64_t> m_presented{0};
};

} // namespace kvc::player
