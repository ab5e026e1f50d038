/*
 * Runs queued jobs one at a time on a thread started by the first Run: Run appends under the mutex
 * and wakes Loop, which pops each job and runs it with the lock released. The destructor sets the
 * stop flag and joins, and Loop returns only once the queue is empty.
 */
#include "link/device_worker.h"

CDeviceWorker::~CDeviceWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CDeviceWorker::Run(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    }
    m_wake.notify_one();
}

int CDeviceWorker::Backlog() const {
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size()) + m_running;
}

bool CDeviceWorker::OnWorkerThread() const {
    std::lock_guard lock(m_mutex);
    return m_thread.get_id() == std::this_thread::get_id();
}

void CDeviceWorker::Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // stopping, and nothing left to do
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Counted as running so Backlog still includes the job while the lock is released.
        ++m_running;
        lock.unlock();
        job();
        lock.lock();
        --m_running;
    }
}
