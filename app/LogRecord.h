#pragma once
// The wire format of one log line between the application and the logger process "ZUZuv".
// Plain C++ so the logger needs no Qt.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kvc {

constexpr int kLogRecordTextUnits = 5120; // 5119 characters and the terminating zero
constexpr size_t kLogRecordBytes = 10244;
constexpr int32_t kLogLevelEnd = 2; // the last record: the logger writes it and ends

// level: int32 little-endian (0 information, 1 error, 2 end of logging); text: UTF-16LE, zero after
// the last character. Sent unchanged as one SOCK_SEQPACKET packet.
struct LogRecord {
    int32_t level;
    char16_t text[kLogRecordTextUnits];
};
static_assert(sizeof(LogRecord) == kLogRecordBytes, "the record crosses a process boundary");
static_assert(std::endian::native == std::endian::little, "records are sent in host byte order");

// The logger answers each record with one packet of this byte once it is written.
constexpr char kLogAck = 'A';
// And announces itself with this packet once it is ready to take records.
constexpr char kLogReady = 'R';

// Environment variable through which the application hands the logger its socket path.
constexpr const char* kLogSocketEnv = "KVC_LOG_SOCKET";

} // namespace kvc
