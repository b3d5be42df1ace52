/*
 * Samples luma pictures spread across a disc title and turns them into an even-aligned crop that
 * removes black bars. SampleDiscTitle opens a player on a hidden host whose sink keeps the last
 * luma picture, runs the clock fast while the title search jumps to the title, then returns to
 * normal speed. It then hands a PlayerPictures adapter to SampleTitlePictures. SampleTitlePictures
 * sees only the TitlePictures interface, so it needs nothing but seeking and a count of presented
 * pictures. ProposeBarCrop scales the detected bars from the sampled size to the source size.
 */
#include "TitleSampling.h"

#include "CoreDiscPlayer.h"
#include "RipSession.h"
#include "SharedFlags.h"
#include "Wait.h"

namespace kvc::player {

namespace {

// Ignores every player event; sampling polls the link and the sink instead.
class UnheardEvents : public kvc::engine::DiscPlayerEvents {
public:
    void OnTimeChanged() override {}
    void OnDomainChange(uint32_t) override {}
    void OnTitleChange(uint32_t) override {}
};

// Live is always true because the player stays open until SampleDiscTitle stops it after sampling.
class PlayerPictures : public TitlePictures {
public:
    PlayerPictures(kvc::engine::DiscPlayer& player, const LumaKeepingSink& sink)
        : m_player(player), m_sink(sink) {}
    bool Live() const override { return true; }
    double Length() const override {
        return kvc::engine::TimeCode::Unpack(m_player.Link().TitleLength()).TotalSeconds();
    }
    void Seek(double seconds) override {
        // The seek target is truncated to whole seconds before it is packed as a time code.
        m_player.PlayTime(kvc::engine::TimeCode::FromSeconds(static_cast<int>(seconds)).Pack(), true);
    }
    uint64_t PresentedCount() const override { return m_sink.PresentedCount(); }
    kvc::encoder::LumaPicture CurrentLuma() const override { return m_sink.Last(); }

private:
    kvc::engine::DiscPlayer& m_player;
    const LumaKeepingSink& m_sink;
};

} // namespace

std::vector<kvc::encoder::LumaPicture> SampleTitlePictures(TitlePictures& title, int samples) {
    std::vector<kvc::encoder::LumaPicture> pictures;
    const double length = title.Length();
    for (int i = 1; i <= samples && title.Live(); ++i) {
        // Positions are length·i/(samples+1), never 0 or the full length; with 9 samples and a 100
        // s title the jumps go to 10, 20, … 90 s.
        title.Seek(length * i / (samples + 1));
        const uint64_t before = title.PresentedCount();
        // A picture counts only after three more have been presented since the jump, so it shows
        // the new place; a jump that brings no pictures within WaitUntil's limit is skipped and
        // adds nothing.
        if (!kvc::WaitUntil(
                [&title, before] { return !title.Live() || title.PresentedCount() >= before + 3; }, 3000, 20))
            continue;
        kvc::encoder::LumaPicture picture = title.CurrentLuma();
        // A zero-sized picture means the sink had nothing yet and is not kept.
        if (picture.width > 0 && picture.height > 0)
            pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::optional<CropRect> ProposeBarCrop(const std::vector<kvc::encoder::LumaPicture>& pictures,
                                       const CropRect& full) {
    if (pictures.empty() || full.width <= 0 || full.height <= 0)
        return std::nullopt;
    const std::optional<kvc::encoder::BarCrop> bars = kvc::encoder::DetectBlackBars(pictures);
    if (!bars)
        return std::nullopt;
    // The scale comes from the first picture only; e.g. a 720x576 source sampled at 360x288 gives
    // 2, so bars at x 3, y 37 become 6 and 74, and & ~1 clears the low bit, rounding odd values
    // down to even.
    const double sx = double(full.width) / pictures.front().width;
    const double sy = double(full.height) / pictures.front().height;
    return CropRect{int(bars->x * sx) & ~1, int(bars->y * sy) & ~1, int(bars->width * sx) & ~1,
                    int(bars->height * sy) & ~1};
}

std::vector<kvc::encoder::LumaPicture> SampleDiscTitle(const QString& source, int title, int samples) {
    auto sink = std::make_shared<LumaKeepingSink>();
    // The sink is shared with the host, and the host keeps the sink alive for the graph.
    NullVideoHost host(sink); // outlives the player
    CorePlayerPort port(&host);
    UnheardEvents events;
    QObject owner;
    std::unique_ptr<kvc::engine::DiscPlayer> player = port.MakePlayer(events, &owner);
    if (!player->Open(source))
        return {};
    player->HandleGraphEvents();
    // The fast clock and g_bFastForwarding stay set only for the jump to the title, and the volume
    // is zeroed so nothing sounds.
    player->Link().SetClockMode(kvc::engine::VCM_FAST);
    g_bFastForwarding = 1;
    player->SetVolume(0);
    player->StartDelivery({}, {});
    player->Play();
    // Jumps sent before the navigator has run the disc's first-play program are lost.
    kvc::WaitUntil([&player] { return player->Link().CurrentDomain() != 0; }, 5000, 10);
    bool found = false;
    // Both endings put the clock back to VCM_NORMAL; only success marks the title found and
    // restarts play, so sampling runs at real pace.
    port.SearchTitle(
        title, &owner,
        [&player, &found] {
            found = true;
            player->Link().SetClockMode(kvc::engine::VCM_NORMAL);
            player->Play();
        },
        [&player] { player->Link().SetClockMode(kvc::engine::VCM_NORMAL); });
    // Cleared whether or not the title was reached.
    g_bFastForwarding = 0;
    std::vector<kvc::encoder::LumaPicture> pictures;
    if (found) {
        PlayerPictures playing(*player, *sink);
        pictures = SampleTitlePictures(playing, samples);
    }
    // Delivery and playback are stopped on both paths once the title was opened.
    player->StopDelivery();
    player->Stop();
    return pictures;
}

// Copies width·height values from the start of the pixel buffer, the luma plane. The count grows
// even for empty pictures, outside the lock because it is atomic.
void LumaKeepingSink::PresentPicture(const kvc::playback::VideoPicture& picture, const kvc::playback::Rect&,
                                     const kvc::playback::Rect&) {
    if (picture.width > 0 && picture.height > 0 && picture.pixels) {
        std::lock_guard lock(m_lock);
        m_last.width = picture.width;
        m_last.height = picture.height;
        m_last.luma.assign(picture.pixels, picture.pixels + size_t(picture.width) * picture.height);
    }
    m_presented.fetch_add(1);
}

// Returns a copy taken under the lock, so the caller keeps a whole picture while the presentation
// thread overwrites m_last.
kvc::encoder::LumaPicture LumaKeepingSink::Last() const {
    std::lock_guard lock(m_lock);
    return m_last;
}

} // namespace kvc::player
