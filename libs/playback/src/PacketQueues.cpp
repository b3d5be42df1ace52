/*
 * Implements the packet pool and the blocking hand-off between the navigation reader and the
 * decoder threads, all under m_mutex. Packets come from a pool backed by m_packetStore, which only
 * grows; Acquire and Release move pointers between the pool and the three rings. Push sorts a
 * pack's packets into the audio, subpicture or video ring and waits on m_cv while FullLocked
 * reports no room; a pop wakes it once ReaderMayGoOnLocked holds. Drain markers travel in the
 * video ring, and WaitDrained waits until NoteDrained raises m_drainedId. Commands bump
 * m_commandSeq and wake m_readerCv.
 */
#include "PacketQueues.h"

#include <algorithm>

namespace kvc::playback::detail {

namespace {
// Caps the video and audio rings together. FullLocked checks it before either soft limit, so audio
// that overfills while no video is queued still stops here.
constexpr size_t kQueueHard = 6000; // never exceeded, even to avoid starving the other stream
} // namespace

void PacketQueues::Reserve() {
    std::lock_guard lock(m_mutex);
    // A second call returns at once. m_packetStore owns every packet, while m_packetPool only
    // lends out pointers.
    if (!m_packetStore.empty()) {
        return;
    }
    m_packetStore.reserve(kQueueHard);
    m_packetPool.reserve(kQueueHard);
    // Enough for full queues at the usual bit rates, made once so reading allocates nothing.
    for (size_t i = 0; i < kVideoQueueSoftLimit + kAudioQueueSoftLimit + 200; ++i) {
        m_packetStore.push_back(std::make_unique<PacketItem>());
        // Each payload buffer gets 2048 + 64 = 2112 bytes.
        m_packetStore.back()->data.reserve(kDvdBlockSize + kPacketPadding);
        m_packetPool.push_back(m_packetStore.back().get());
    }
}

PacketItem* PacketQueues::Acquire() {
    std::lock_guard lock(m_mutex);
    return AcquireLocked();
}

PacketItem* PacketQueues::AcquireLocked() {
    if (!m_packetPool.empty()) {
        PacketItem* p = m_packetPool.back();
        m_packetPool.pop_back();
        return p;
    }
    // When the pool is empty the store grows; packets are never freed while the queues exist.
    m_packetStore.push_back(std::make_unique<PacketItem>());
    m_packetStore.back()->data.reserve(kDvdBlockSize + kPacketPadding); // no payload of a pack is larger
    return m_packetStore.back().get();
}

void PacketQueues::Release(PacketItem* p) {
    std::lock_guard lock(m_mutex);
    ReleaseLocked(p);
}

void PacketQueues::ReleaseLocked(PacketItem* p) {
    // clear keeps the reserved capacity, so a reused packet needs no allocation.
    p->data.clear();
    p->size = 0;
    m_packetPool.push_back(p);
}

void PacketQueues::ReleaseAllLocked() {
    // Every queued item goes back to the pool before the rings are emptied; otherwise those
    // packets would drop out of circulation.
    m_videoQueue.ForEach([this](PacketItem* p) { ReleaseLocked(p); });
    m_audioQueue.ForEach([this](PacketItem* p) { ReleaseLocked(p); });
    m_spuQueue.ForEach([this](PacketItem* p) { ReleaseLocked(p); });
    m_videoQueue.clear();
    m_audioQueue.clear();
    m_spuQueue.clear();
}

// Example with room 1: 599 video packets queued give 599 + 1 = 600, which is not over 600, so the
// ring has room; with 600 queued it is full.
bool PacketQueues::FullLocked(bool video, bool audio, size_t room) const {
    if (m_videoQueue.size() + m_audioQueue.size() + room > kQueueHard) {
        return true;
    }
    if (video && m_videoQueue.size() + room > kVideoQueueSoftLimit) {
        return true;
    }
    // Audio may overfill while no video is queued: the pictures are what a recording clock
    // follows, so they must not starve behind audio. Nor does the reader wait for a run of
    // audio packets to be taken: that would be seconds of sound, while the pictures run dry.
    return audio && m_audioQueue.size() >= kAudioQueueSoftLimit && !m_videoQueue.empty();
}

bool PacketQueues::ReaderMayGoOnLocked() const {
    // Only a reader that is actually waiting is woken. With room = kRefillPackets, a reader
    // waiting for video room goes on once the video ring holds 536 packets or fewer.
    return m_readerWaitsForRoom && !FullLocked(m_roomForVideo, m_roomForAudio, kRefillPackets);
}

bool PacketQueues::Push(std::vector<PacketItem*>& items, uint64_t gen) {
    if (items.empty()) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    bool video = false, audio = false;
    // Any kind other than Audio and Subpicture counts as video. Subpicture-only packs therefore
    // never wait here.
    for (PacketItem* p : items) {
        audio |= p->kind == PacketItem::Audio;
        video |= p->kind != PacketItem::Audio && p->kind != PacketItem::Subpicture;
    }
    // A stale generation skips the wait and falls through to the release below.
    if (m_run.gen == gen && FullLocked(video, audio, 1)) {
        m_readerWaitsForRoom = true;
        m_roomForVideo = video;
        m_roomForAudio = audio;
        // A picture waiting for the reader to read past its subpictures waits no longer.
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_run.quit || m_run.gen != gen || ReaderMayGoOnLocked(); });
        m_readerWaitsForRoom = false;
    }
    // The packets go back to the pool and items is emptied, so the caller cannot queue them twice.
    if (m_run.quit || m_run.gen != gen) {
        for (PacketItem* p : items) {
            ReleaseLocked(p);
        }
        items.clear();
        return false;
    }
    for (PacketItem* p : items) {
        (p->kind == PacketItem::Audio        ? m_audioQueue
         : p->kind == PacketItem::Subpicture ? m_spuQueue
                                             : m_videoQueue)
            .push_back(p);
    }
    items.clear();
    // The lock is dropped before notifying, so woken decoders can take the mutex at once.
    lock.unlock();
    m_cv.notify_all();
    return true;
}

void PacketQueues::PushMarker(PacketItem::Kind kind, const NavEvent& event) {
    std::lock_guard lock(m_mutex);
    PacketItem* p = AcquireLocked();
    p->kind = kind;
    p->gen = m_run.gen;
    // Only a Drain marker gets an id; other markers carry 0.
    p->drainId = kind == PacketItem::Drain ? ++m_nextDrainId : 0;
    p->event = event;
    // Every marker kind goes into the video ring, in order with the pictures, and skips the room
    // check.
    m_videoQueue.push_back(p);
    m_cv.notify_all();
}

uint64_t PacketQueues::PostDrain(uint64_t gen) {
    std::lock_guard lock(m_mutex);
    // Nothing is queued for a stale generation. Ids start at 1, so 0 never names a real drain.
    if (m_run.gen != gen) {
        return 0;
    }
    PacketItem* p = AcquireLocked();
    p->kind = PacketItem::Drain;
    p->gen = gen;
    p->drainId = ++m_nextDrainId;
    m_videoQueue.push_back(p);
    m_cv.notify_all();
    return p->drainId;
}

bool PacketQueues::WaitDrained(uint64_t drainId, uint64_t gen, uint64_t commandSeq) {
    std::unique_lock lock(m_mutex);
    // Besides being notified, it polls every 50 ms. It returns true only when this drain was
    // reached, not when a stop, a jump or a command ended the wait.
    while (!m_run.quit && m_run.gen == gen && m_commandSeq == commandSeq && m_drainedId < drainId) {
        m_readerCv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return m_drainedId >= drainId;
}

void PacketQueues::NoteDrained(uint64_t drainId) {
    {
        std::lock_guard lock(m_mutex);
        // max means a late or out-of-order report never lowers m_drainedId.
        m_drainedId = std::max(m_drainedId, drainId);
    }
    m_readerCv.notify_all();
}

void PacketQueues::WakeReader() {
    m_commandSeq++;
    { std::lock_guard lock(m_mutex); }
    m_readerCv.notify_all();
    m_cv.notify_all();
}

bool PacketQueues::WaitForCommand(uint64_t gen, uint64_t commandSeq, int64_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto woken = [&] { return m_run.quit || m_run.gen != gen || m_commandSeq != commandSeq; };
    if (timeoutMs < 0) {
        m_readerCv.wait(lock, woken);
    } else {
        m_readerCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
    // False on a timeout with nothing new.
    return woken();
}

void PacketQueues::SetReadPosition(int64_t position90k) {
    {
        std::lock_guard lock(m_mutex);
        m_readPosition90k = position90k;
        // A new position also clears halted, so TakeSubpictures waits for the position again.
        m_readerHalted = false;
    }
    m_cv.notify_all();
}

void PacketQueues::SetReaderHalted() {
    {
        std::lock_guard lock(m_mutex);
        m_readerHalted = true;
    }
    m_cv.notify_all();
}

void PacketQueues::WakeAll() {
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
    m_readerCv.notify_all();
}

void PacketQueues::Clear() {
    std::lock_guard lock(m_mutex);
    // Unlike Flush, this does not start a new generation.
    ReleaseAllLocked();
}

} // namespace kvc::playback::detail
