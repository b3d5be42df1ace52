#pragma once
// The rings between the navigation reader and the decoders: demultiplexed packets, markers
// travelling with the pictures (drains, still refreshes, navigator events), and the reader's
// own wake-up for commands and finished drains.
#include "NavEvents.h"
#include "PesDemux.h"
#include "Ring.h"
#include "RunState.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kvc::playback::detail {

enum class AudioCodec { None, Ac3, Dts, Lpcm, Mpeg };

// Zero bytes after every payload: libavcodec's parsers and decoders may read that far past it.
constexpr size_t kPacketPadding = 64;
// Video packets the reader queues before it waits: one to three seconds of DVD video.
constexpr size_t kVideoQueueSoftLimit = 600;
// Audio packets the reader queues before it waits, unless no video is queued.
constexpr size_t kAudioQueueSoftLimit = 400;
// Once the reader has had to wait for room in the video queue, it waits until this many packets
// have been taken from it and then reads a run of packs, rather than one pack for every packet taken,
// which would switch between the reader and the decoder on every packet.
constexpr size_t kRefillPackets = 64;
// How far the reader must be past a picture before its subpictures are known: 0.6 s.
constexpr int64_t kSubpictureLead90k = 54000;

// One unit of work for a decoder thread.
struct PacketItem {
    enum Kind { Video, Audio, Subpicture, Drain, Refresh, Event } kind = Video;
    uint64_t gen = 0;
    AudioCodec codec = AudioCodec::None;
    int64_t pts = kNoPts;    // stream time, 90 kHz
    int64_t titleOffset = 0; // title time = stream time + titleOffset (90 kHz)
    int32_t title = 0;       // the title the packet was read in; 0 outside the title domain
    uint64_t drainId = 0;
    NavEvent event;            // Event: posted when the decoder reaches it, in step with the pictures
    std::vector<uint8_t> data; // size bytes of payload, then kPacketPadding zero bytes
    size_t size = 0;
};

class PacketQueues {
public:
    explicit PacketQueues(RunState& run) : m_run(run) {}
    PacketQueues(const PacketQueues&) = delete;
    PacketQueues& operator=(const PacketQueues&) = delete;

    // Fills the packet pool once, so reading at the usual bit rates allocates nothing.
    void Reserve();
    // A packet from the pool (a new one when it is empty).
    PacketItem* Acquire();
    // Returns a packet to the pool.
    void Release(PacketItem* p);

    // Queues the reader's packets of one pack, waiting while a queue they go to is full. False
    // (packets released) when the graph stops or jumps meanwhile.
    bool Push(std::vector<PacketItem*>& items, uint64_t gen);
    // Queues a marker of the current generation behind the pictures (Drain, Refresh or Event).
    // Nobody waits for a Drain queued here: it only makes the decoder hand out what it holds.
    void PushMarker(PacketItem::Kind kind, const NavEvent& event = {});
    // Queues a drain marker of generation gen; its id, 0 when a jump came first.
    uint64_t PostDrain(uint64_t gen);
    // Waits until the drain reached presentation, a command arrived, the graph jumped or stops.
    bool WaitDrained(uint64_t drainId, uint64_t gen, uint64_t commandSeq);
    // Reports that a drain marker reached presentation (or was dropped as stale).
    void NoteDrained(uint64_t drainId);

    // The next video-queue item, nullptr once the graph stops. onPop runs with the queue still
    // held, so a flush either finds the item queued or comes after onPop.
    template <typename OnPop> PacketItem* PopVideo(OnPop&& onPop);
    // The next audio packet, nullptr once the graph stops.
    PacketItem* PopAudio() {
        return Pop(m_audioQueue, [](const PacketItem&) {});
    }

    // Commands: each one bumps the sequence and wakes a waiting reader.
    uint64_t CommandSeq() const { return m_commandSeq; }
    void WakeReader();
    // Waits for a command, a jump or the stop (timeoutMs < 0: no limit); true when one came.
    bool WaitForCommand(uint64_t gen, uint64_t commandSeq, int64_t timeoutMs);

    // Where the reader stands: the stream time read up to, or that it reads nothing more for now.
    void SetReadPosition(int64_t position90k);
    void SetReaderHalted();
    // Waits until the reader is far enough past time90k for its subpictures to be queued (or
    // cannot go on), then hands every subpicture packet of generation gen to decode.
    template <typename Decode> void TakeSubpictures(int64_t time90k, uint64_t gen, Decode&& decode);

    // Starts a new generation and empties the rings; queued events still go to onEvent, since
    // what the navigator reported did happen.
    template <typename OnEvent> void Flush(OnEvent&& onEvent);
    // Wakes every waiter so it sees the stop flag.
    void WakeAll();
    // Empties the rings once every thread has ended.
    void Clear();

private:
    template <typename OnPop> PacketItem* Pop(Ring<PacketItem*>& ring, OnPop&& onPop);
    // Whether a pack with packets for the video and/or audio ring must wait for room: the
    // video ring and the two together have less than room packets left below their limits.
    bool FullLocked(bool video, bool audio, size_t room) const;
    // A pop made the room the waiting reader waits for.
    bool ReaderMayGoOnLocked() const;
    void ReleaseLocked(PacketItem* p);
    PacketItem* AcquireLocked();
    void ReleaseAllLocked();

    RunState& m_run;
    std::mutex m_mutex;
    std::condition_variable m_cv;       // with m_mutex: packets queued or taken, read position moved
    std::condition_variable m_readerCv; // with m_mutex: commands and drains wake the reader
    Ring<PacketItem*> m_videoQueue{1024}, m_audioQueue{1024}; // guarded by m_mutex
    Ring<PacketItem*> m_spuQueue{64}; // guarded by m_mutex; decoded ahead of the pictures they cover
    int64_t m_readPosition90k = -1;   // guarded by m_mutex: stream time the reader has read up to
    bool m_readerHalted = false; // guarded by m_mutex: the reader waits (still, end, error) and reads no more
    // guarded by m_mutex: the reader waits for room, for a pack with packets for these rings
    bool m_readerWaitsForRoom = false;
    bool m_roomForVideo = false, m_roomForAudio = false;
    std::vector<std::unique_ptr<PacketItem>> m_packetStore; // guarded by m_mutex
    std::vector<PacketItem*> m_packetPool;                  // guarded by m_mutex
    uint64_t m_nextDrainId = 0;                             // guarded by m_mutex
    uint64_t m_drainedId = 0; // guarded by m_mutex: last drain marker that reached presentation
    std::atomic<uint64_t> m_commandSeq{0};
};

template <typename OnPop> PacketItem* PacketQueues::PopVideo(OnPop&& onPop) {
    return Pop(m_videoQueue, onPop);
}

template <typename OnPop> PacketItem* PacketQueues::Pop(Ring<PacketItem*>& ring, OnPop&& onPop) {
    PacketItem* item = nullptr;
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_run.quit || !ring.empty(); });
        if (m_run.quit) {
            return nullptr;
        }
        item = ring.front();
        ring.pop_front();
        onPop(*item);
        wake = ReaderMayGoOnLocked();
    }
    if (wake) {
        m_cv.notify_all();
    }
    return item;
}

template <typename Decode>
void PacketQueues::TakeSubpictures(int64_t time90k, uint64_t gen, Decode&& decode) {
    std::unique_lock lock(m_mutex);
    // Subpicture packets sit in the stream after the pictures they belong to; make sure the
    // reader has read far enough past this picture before compositing it. The wait ends early
    // when the reader cannot go on (it waits for room, a still, the end, an error) or jumps.
    m_cv.wait_for(lock, std::chrono::milliseconds(200), [&] {
        return m_run.quit || m_run.gen != gen || m_readerHalted || m_readerWaitsForRoom ||
               m_readPosition90k >= time90k + kSubpictureLead90k;
    });
    while (!m_spuQueue.empty()) {
        PacketItem* item = m_spuQueue.front();
        if (item->gen == m_run.gen && item->gen != gen) {
            break; // belongs to pictures after a jump that this picture predates
        }
        m_spuQueue.pop_front();
        if (item->gen == gen) {
            lock.unlock();
            decode(*item);
            lock.lock();
        }
        ReleaseLocked(item);
    }
}

template <typename OnEvent> void PacketQueues::Flush(OnEvent&& onEvent) {
    {
        std::lock_guard lock(m_mutex);
        // Bumped with the queue held, so the video thread never sees an event of the old
        // generation after the queue below was emptied of them.
        m_run.gen++;
        m_videoQueue.ForEach([&](PacketItem* p) {
            // The pictures go, but what the navigator reported still happened.
            if (p->kind == PacketItem::Event) {
                onEvent(p->event);
            }
        });
        ReleaseAllLocked();
        m_readerHalted = false; // a jump sets the reader going again
    }
    m_cv.notify_all();
    m_readerCv.notify_all();
}

} // namespace kvc::playback::detail
