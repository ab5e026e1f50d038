#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "session/session_events.h"

class Ch375Driver;
class Ch341PtDriver;

// The loggers attached to this computer, each known by its place, in the order they arrived:
// the one owner of both chip layers' arrival and removal notifications. Those come on the
// layers' threads; the desk works out there which logger came or went and tells its listeners
// on the thread that created it. One desk serves every session of a process (the window's, or
// each logger's in mvlog watch).
// What a listener of the desk is told: a logger came or went, the USB layer sent a
// notification that changed no place (the listener gets an empty logger then), or a serial
// adapter turned up without a serial port (its USB device's place, "usb:1-2.4", as the logger's).
enum class DeskChange { kArrived, kLeft, kNoticed, kPortlessBridge };

class CLoggerDesk {
  public:
    using Listener = std::function<void(const AttachedLogger& logger, DeskChange change)>;

    CLoggerDesk(Ch375Driver& usb, Ch341PtDriver& bridge);
    // Once this returns, no notification of the chip layers reaches the desk any more.
    ~CLoggerDesk();
    CLoggerDesk(const CLoggerDesk&) = delete;
    CLoggerDesk& operator=(const CLoggerDesk&) = delete;

    // Registers the notifications and finds the loggers attached now (USB ones first, then the
    // serial ones, each by place); again, only finds them anew.
    void Start();
    // In the order they arrived.
    const std::vector<AttachedLogger>& Attached() const { return m_attached; }
    const AttachedLogger* Find(const QString& place) const;
    // The places of the serial adapters present without a serial port ("usb:1-2.4").
    std::vector<QString> PortlessBridges();

    int Subscribe(Listener listener);
    void Unsubscribe(int id);

    Ch375Driver& Usb() { return m_usb; }
    Ch341PtDriver& Bridge() { return m_bridge; }

  private:
    static void UsbNotifyRoutine(void* desk, unsigned long eventCode);
    static void SerialNotifyRoutine(void* desk, long value);
    // On the desk's thread.
    // Whether a logger came or went.
    bool TakeUsbPlaces(const std::vector<AttachedLogger>& present);
    void TakeSerialArrival(const AttachedLogger& logger);
    void TakeSerialRemoval(int port);
    void TakePortlessBridges();
    void Arrived(const AttachedLogger& logger);
    void Left(const AttachedLogger& logger);
    void Tell(const AttachedLogger& logger, DeskChange change);
    std::vector<AttachedLogger> UsbPlacesNow();
    AttachedLogger SerialLogger(int port);

    Ch375Driver& m_usb;
    Ch341PtDriver& m_bridge;
    std::vector<AttachedLogger> m_attached;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    bool m_started = false;
    // Context of the queued hand-over from the chip threads; goes before the rest.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};
