#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The threads RunOffThread starts: plain threads, joined once done (when the next one starts)
// and all at the end of the program, so what one did happens before what follows its join,
// also as the thread sanitizer sees it.
class OffThreads {
  public:
    static OffThreads& Instance() {
        static OffThreads threads;
        return threads;
    }
    ~OffThreads() { JoinAll(); }

    template <typename F>
    void Start(F work) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](Entry& e) {
            if (!e.done->load()) return false;
            e.thread.join();
            return true;
        });
        Entry& e = m_threads.emplace_back();
        e.thread = std::thread([done = e.done, work = std::move(work)]() mutable {
            work();
            done->store(true);
        });
    }

    void JoinAll() {
        std::vector<Entry> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (Entry& e : threads) e.thread.join();
    }

  private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_threads;
};

// Runs work on a thread of its own and hands its result to done on the application's thread,
// queued, so a window never waits on a disk or a database. The result is dropped when receiver
// is gone by then.
template <typename Work, typename Done>
void RunOffThread(QObject* receiver, Work work, Done done) {
    const QPointer<QObject> guard(receiver);
    OffThreads::Instance().Start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // Posted to the application object, which outlives every receiver: the receiver's own
        // pointer may dangle by now and is looked at only on its thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}
