#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <utility>

// Runs work on Qt's shared thread pool and hands its result to done on the application's
// thread, queued, so a window never waits on a disk or a database. The result is dropped when
// receiver is gone by then. The application waits for the pool as it ends, so no work outlives
// it.
template <typename Work, typename Done>
void RunOffThread(QObject* receiver, Work work, Done done) {
    const QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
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
