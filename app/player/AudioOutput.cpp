#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvc::player {
namespace {

std::atomic<bool> g_nullAudio{false};

// Bytes waiting for the device. The graph writes each block at its due time; the device pulls
// from here on Qt's side, so neither side blocks the other.
class PcmBuffer : public QIODevice {
public:
    explicit PcmBuffer(qint64 capacity) : m_capacity(capacity) { open(QIODevice::ReadOnly); }

    void Push(const char* data, qint64 size) {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), data, data + size);
        if (static_cast<qint64>(m_bytes.size()) > m_capacity) {
            // The device fell behind: keep the newest sound.
            m_bytes.erase(m_bytes.begin(), m_bytes.end() - m_capacity);
        }
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_bytes.clear();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        std::lock_guard lock(m_mutex);
        return static_cast<qint64>(m_bytes.size()) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        std::lock_guard lock(m_mutex);
        const qint64 n = std::min<qint64>(maxSize, static_cast<qint64>(m_bytes.size()));
        std::memcpy(data, m_bytes.data(), static_cast<size_t>(n));
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::vector<char> m_bytes; // guarded by m_mutex
};

// Lives on the GUI thread, where the QAudioSink is created and driven; the graph's audio thread
// only fills the buffer.
class QtAudioOutput : public QObject, public kvc::playback::IAudioSink {
public:
    explicit QtAudioOutput(const QAudioDevice& device)
        : m_device(device), m_buffer(std::make_unique<PcmBuffer>(kBufferBytes)) {}
    ~QtAudioOutput() override {
        if (m_sink) {
            m_sink->stop();
        }
    }

    void Open(int32_t rate, int32_t channels) override {
        QMetaObject::invokeMethod(
            this, [this, rate, channels] { Start(rate, channels); }, Qt::QueuedConnection);
    }
    void Write(const int16_t* samples, int32_t frames) override {
        m_buffer->Push(reinterpret_cast<const char*>(samples),
                       static_cast<qint64>(frames) * m_channels.load() * 2);
    }
    void Flush() override { m_buffer->Clear(); }
    void SetVolume(int32_t hundredthsDb) override {
        // Hundredths of a decibel to a linear factor; -10000 is silence.
        const double linear = hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
        QMetaObject::invokeMethod(
            this,
            [this, linear] {
                m_volume = linear;
                if (m_sink) {
                    m_sink->setVolume(linear);
                }
            },
            Qt::QueuedConnection);
    }
    void Close() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_sink) {
                    m_sink->stop();
                }
            },
            Qt::QueuedConnection);
    }

private:
    void Start(int32_t rate, int32_t channels) {
        if (m_sink) {
            m_sink->stop();
            m_sink.reset();
        }
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format)) {
            return;
        }
        m_channels = channels;
        m_buffer->Clear();
        m_sink = std::make_unique<QAudioSink>(m_device, format);
        m_sink->setVolume(m_volume);
        m_sink->start(m_buffer.get());
    }

    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink; // GUI thread
    // About a second of 48 kHz stereo; lives as long as the output, so the graph's thread never
    // sees it replaced.
    static constexpr qint64 kBufferBytes = 48000 * 2 * 2;
    const std::unique_ptr<PcmBuffer> m_buffer;
    std::atomic<int32_t> m_channels{2};
    double m_volume = 1.0; // GUI thread
};

} // namespace

void SetNullAudio(bool on) {
    g_nullAudio.store(on);
}

std::shared_ptr<kvc::playback::IAudioSink> CreateAudioOutput() {
    if (!g_nullAudio.load() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull()) {
            // Deleted on the GUI thread even when the graph drops the last reference elsewhere.
            return std::shared_ptr<QtAudioOutput>(new QtAudioOutput(device),
                                                  [](QtAudioOutput* output) { output->deleteLater(); });
        }
    }
    return std::make_shared<kvc::playback::NullAudioSink>();
}

} // namespace kvc::player
