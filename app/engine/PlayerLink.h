#pragma once
// What the conversion engine needs of the player core and its virtual clock. The player core
// implements it and installs itself while it is live; the engine never reaches into the core
// otherwise, so it can run against a fake player in tests.
#include <cstdint>

namespace kvc::engine {

enum VirtualClockMode : int32_t { VCM_NORMAL = 0, VCM_FAST = 1, VCM_RECORD = 2 };

class PlayerLink {
public:
    virtual ~PlayerLink() = default;

    // Plain reads of the core's fields; called from any thread without a lock.
    virtual uint32_t CurrentTitle() const = 0;  // m_ulCurTitle
    virtual uint32_t CurrentDomain() const = 0; // m_ulCurDomain
    virtual uint32_t SourceWidth() const = 0;   // m_ulSourceWidth
    virtual uint32_t SourceHeight() const = 0;  // m_ulSourceHeight
    virtual uint32_t AspectX() const = 0;       // m_ulAspectX
    virtual uint32_t AspectY() const = 0;       // m_ulAspectY
    // A fast forward or a title search runs.
    virtual bool FastForwarding() const = 0;
    // Inside a capture callback: the jump generation of the frame or block it delivers, which
    // rises with every flushing jump.
    virtual uint64_t DeliveryGeneration() const = 0;

    // The clock's operations; each is thread-safe on the clock's side.
    virtual int32_t GetClockMode() const = 0;
    virtual void SetClockMode(int32_t mode) = 0;
    virtual void SyncToFrame(int64_t base, int64_t stamp) = 0;
    virtual void KickPendingAdvise() = 0;
};

// Installs the live core's link, or nullptr when the core goes away. The core must stop frame
// delivery and the conversion thread before it uninstalls and destroys itself.
void SetPlayerLink(PlayerLink* link);
// The live core's link, or nullptr when no core exists.
PlayerLink* CurrentPlayerLink();

} // namespace kvc::engine
