/*
 * Carries the waited-for USB transactions of the logger link: each public call wraps one port
 * method in AwaitUsb, which runs it on the device worker and blocks until it has finished.
 * TakeSummaryReply then turns the copied reply into the recording's identity, kind and summary
 * fields. Results leave the worker through variables captured by reference, which stay valid
 * because AwaitUsb returns only after the job has signalled completion.
 */
#include "link/logger_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "link/decoding.h"
#include "link/wire.h"
#include "platform/log.h"

CLoggerLink::CLoggerLink(CRecording& recording, Ch375Driver& usb, LinkEvents& events)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_recording(recording),
      m_usb(usb),
      m_events(events),
      m_usbPort(usb) {}

CLoggerLink::~CLoggerLink() {
    m_comPort.Close();
}

void CLoggerLink::AwaitUsb(const std::function<void(CUsbPort&)>& work) {
    // Already on the logger's thread: queuing here and waiting would wait on a job stuck behind
    // the current one, so the work runs in place.
    if (m_worker.OnWorkerThread()) {
        work(m_usbPort);
        return;
    }
    // Pumping events needs an application object and the thread that owns m_windowThread; any
    // other caller blocks on the condition variable below.
    if (QCoreApplication::instance() && QThread::currentThread() == m_windowThread.thread()) {
        // The event loop runs while the logger answers: the window paints, timers and queued
        // results are delivered; clicks and keys wait, so nothing starts another command now.
        // The flag, not Qt's queue, hands the work's results over (the queue only wakes the
        // loop); once it is set the logger's thread touches nothing of this frame any more.
        std::atomic<bool> finished{false};
        m_worker.Run([&] {
            work(m_usbPort);
            finished.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(
                &m_windowThread, [] {}, Qt::QueuedConnection);
        });
        QEventLoop loop;
        while (!finished.load(std::memory_order_acquire))
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        return;
    }
    // The flag is set and tested under the mutex, so the notify cannot slip in between the test
    // and the wait and be missed.
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool finished = false;
    m_worker.Run([&] {
        work(m_usbPort);
        std::lock_guard lock(mutex);
        finished = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(mutex);
    doneSignal.wait(lock, [&] { return finished; });
}

Status CLoggerLink::OpenUsb() {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.Open(); });
    return status;
}

Status CLoggerLink::TakeSummaryReply(const std::uint8_t* reply) {
    // The identity is 11 Latin-1 bytes at reply offset 7, right after the echoed command head; the
    // kind is looked up from it.
    m_recording.m_id = QString::fromLatin1(reinterpret_cast<const char*>(reply + 7), 11);
    m_recording.m_kind = KindFromIdentity(m_recording.m_id);
    m_recording.m_present = kPresentId;
    m_recording.m_stopped = false;
    // Presence, stopped flag and logger limits are reset before decoding, so a failed decode
    // leaves them reset rather than holding the previous logger's values.
    m_recording.m_loggerLimits.reset();
    if (m_recording.m_kind == kKindNone) {
        qCDebug(lcLink) << "USB summary of unknown identity" << m_recording.m_id;
        return Status(StatusCode::kBadData);
    }
    if (!DecodeUsbSummary(m_recording, reply)) {
        qCDebug(lcLink) << "USB summary of" << m_recording.m_id << "has no valid start time";
        return Status(StatusCode::kBadData);
    }
    return Status::Ok();
}

Status CLoggerLink::ReadSummary(int stop) {
    // The kind is read here on the caller's thread, so the job reads no field of the recording.
    const int kind = m_recording.m_kind;
    Status status;
    // The reply is copied out inside the job, and decoding then runs on the caller's thread from
    // this local copy.
    std::uint8_t reply[CUsbPort::kReplySize];
    AwaitUsb([&](CUsbPort& port) {
        status = port.ReadSummary(stop, kind);
        std::memcpy(reply, port.Reply(), sizeof reply);
    });
    return status ? TakeSummaryReply(reply) : status;
}

Status CLoggerLink::ReadStatus(int& runState, int& batteryLevel) {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.ReadStatus(runState, batteryLevel); });
    return status;
}

Status CLoggerLink::ReadBlock(unsigned address, int count, float* values) {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.ReadBlock(address, count, values); });
    return status;
}

Status CLoggerLink::WriteSettings(const std::uint8_t* record, int n) {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.WriteSettings(record, n); });
    return status;
}

Status CLoggerLink::WriteDescription(const std::uint8_t* text, int m) {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.WriteDescription(text, m); });
    return status;
}

Status CLoggerLink::ReadDescription(std::uint8_t* dest, int m) {
    Status status;
    AwaitUsb([&](CUsbPort& port) { status = port.ReadDescription(dest, m); });
    return status;
}
