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
// and all when the application object goes, so what one did happens before what follows its
// join, also as the thread sanitizer sees it. Joining there, not only at the program's end,
// keeps a thread still at work from outliving the function statics it reads (they are
// destroyed in reverse order of their making, some of them made on the thread itself).
class OffThreads {
  public:
    static OffThreads& Instance() {
        static OffThreads threads;
        return threads;
    }
    ~OffThreads() { JoinAll(); }

    template <typename F>
    void Start(F work) {
        if (!m_joinWithApp.exchange(true)) qAddPostRoutine(&JoinWithApp);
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
    // Runs as the application object is destroyed; Start registers it again for the next one.
    static void JoinWithApp() {
        Instance().m_joinWithApp.store(false);
        Instance().JoinAll();
    }

    struct Entry {
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_threads;
    std::atomic<bool> m_joinWithApp{false};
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
