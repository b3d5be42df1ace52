#pragma once
// CopyFiles on a worker thread, reporting to the thread that started it through signals.
#include "FileCopy.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace kvc::devices {

class FileCopyJob : public QObject {
    Q_OBJECT
public:
    explicit FileCopyJob(CopyRequest request, QObject* parent = nullptr);
    // Cancels and waits for the worker.
    ~FileCopyJob() override;

    void Start();
    // Stops between chunks; the file in progress is removed. Safe from any thread.
    void Cancel() { m_cancel = true; }
    bool Running() const { return m_running; }
    // Valid once Finished was emitted.
    const CopyResult& Result() const { return m_result; }

signals:
    // The latest progress; updates that arrive while one is still queued are merged.
    void Progress(const kvc::devices::CopyProgress& progress);
    void Finished();

private:
    CopyRequest m_request;
    std::atomic_bool m_cancel{false};
    std::atomic_bool m_progressQueued{false};
    std::mutex m_latestMutex;
    CopyProgress m_latest;
    bool m_running = false;
    CopyResult m_result;
    std::thread m_worker;
};

} // namespace kvc::devices
