/*
 * Runs CopyFiles on one worker thread and brings its progress and result back as queued calls on
 * the job's own thread. Progress reports are merged through m_latest and m_progressQueued. The
 * final queued call joins the worker, stores the result and emits Finished.
 */
#include "FileCopyJob.h"

#include <QMetaObject>

namespace kvc::devices {

FileCopyJob::FileCopyJob(CopyRequest request, QObject* parent)
    : QObject(parent), m_request(std::move(request)) {}

FileCopyJob::~FileCopyJob() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void FileCopyJob::Start() {
    // A second Start is ignored while a copy runs and until the finished worker has been joined.
    if (m_running || m_worker.joinable())
        return;
    m_running = true;
    m_worker = std::thread([this] {
        CopyResult result = CopyFiles(m_request, m_cancel, [this](const CopyProgress& progress) {
            {
                std::lock_guard lock(m_latestMutex);
                m_latest = progress;
            }
            // Only the first report since the last delivery queues a call; later ones just
            // overwrite m_latest.
            if (m_progressQueued.exchange(true))
                return; // the queued report will carry this one
            QMetaObject::invokeMethod(
                this,
                [this] {
                    CopyProgress latest;
                    {
                        std::lock_guard lock(m_latestMutex);
                        latest = m_latest;
                        // Cleared under the same lock as the read, so a report arriving afterwards
                        // queues a new delivery.
                        m_progressQueued = false;
                    }
                    emit Progress(latest);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result)]() mutable {
                // Waits for the worker's last steps; once joined, Start can run a copy again.
                if (m_worker.joinable())
                    m_worker.join();
                m_result = std::move(result);
                m_running = false;
                emit Finished();
            },
            Qt::QueuedConnection);
    });
}

} // namespace kvc::devices
