#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The thread that talks to one logger: jobs queued from any thread run on it one after the
// other, in the order they were queued, so the window's thread never waits on a device and two
// conversations with the same device never interleave. Started on the first job.
class CDeviceWorker {
  public:
    CDeviceWorker() = default;
    // Runs the jobs still queued, then ends the thread.
    ~CDeviceWorker();
    CDeviceWorker(const CDeviceWorker&) = delete;
    CDeviceWorker& operator=(const CDeviceWorker&) = delete;

    void Run(std::function<void()> job);
    // Jobs queued or running.
    int Backlog() const;
    // Whether the caller is this worker's thread.
    bool OnWorkerThread() const;

  private:
    void Loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_running = 0;
    bool m_stopping = false;
    std::thread m_thread;
};
