/*
 * Tracks the loggers attached through the USB chip layer and the serial bridge layer, keeps them
 * in m_attached in arrival order, and tells subscribed listeners of each change. The static notify
 * routines run on the layers' threads. There they read the current state and queue a lambda on
 * m_context, so that the Take* methods run on the desk's thread. Those methods send every change
 * through Arrived and Left, which update m_attached before calling Tell. Start registers the
 * notifications on its first call. The destructor unregisters both layers and then drops
 * m_context, which discards any hand-overs still queued.
 */
#include "session/logger_desk.h"

#include <QMetaObject>
#include <algorithm>

#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/log.h"

CLoggerDesk::CLoggerDesk(Ch375Driver& usb, Ch341PtDriver& bridge) : m_usb(usb), m_bridge(bridge) {}

CLoggerDesk::~CLoggerDesk() {
    // Both layers are unregistered before the context is reset, so queueing stops before its
    // target goes away.
    m_bridge.SetDevNotify(nullptr, nullptr, nullptr);
    m_usb.SetDeviceNotify(0, nullptr, nullptr, nullptr);
    m_context.reset();  // the hand-overs still queued go with it
}

// Builds one kUsb entry per place the USB layer reports, numbered by the place's index. It runs on
// the desk's thread from Start and on the layer's thread from UsbNotifyRoutine.
std::vector<AttachedLogger> CLoggerDesk::UsbPlacesNow() {
    std::vector<AttachedLogger> present;
    for (const Ch375Place& p : m_usb.Places())
        present.push_back({LoggerLine::kUsb, QString::fromStdString(p.place), int(p.index)});
    return present;
}

// When the bridge knows no place for the port, the place falls back to a COM name: port 3 becomes
// "serial:COM3".
AttachedLogger CLoggerDesk::SerialLogger(int port) {
    QString place = QString::fromStdString(m_bridge.PlaceOf(port));
    if (place.isEmpty()) place = QStringLiteral("serial:COM%1").arg(port);
    return {LoggerLine::kSerial, place, port};
}

void CLoggerDesk::Start() {
    if (!m_started) {
        m_started = true;
        m_bridge.SetDevNotify(nullptr, &CLoggerDesk::SerialNotifyRoutine, this);
        m_usb.SetDeviceNotify(0, nullptr, &CLoggerDesk::UsbNotifyRoutine, this);
    }
    // TakeUsbPlaces also drops USB entries that are no longer present. TakeSerialArrival ignores
    // an entry already known. A repeated Start therefore reconciles the list instead of announcing
    // loggers twice.
    TakeUsbPlaces(UsbPlacesNow());
    // The layer numbers 256 ports; the last is never taken, as the program always did.
    for (int port = 1; port < kCh341MaxPorts; ++port)
        if (m_bridge.NameIsCH341(port)) TakeSerialArrival(SerialLogger(port));
}

// Each device is given the "usb:" prefix, so listeners receive the place in that form with
// kPortlessBridge.
std::vector<QString> CLoggerDesk::PortlessBridges() {
    std::vector<QString> places;
    for (const std::string& device : m_bridge.BridgesWithoutPort())
        places.push_back(QStringLiteral("usb:") + QString::fromStdString(device));
    return places;
}

const AttachedLogger* CLoggerDesk::Find(const QString& place) const {
    // Matches by place alone and returns the earliest arrival. The pointer points into m_attached,
    // so the next Arrived or Left can invalidate it.
    const auto it = std::ranges::find(m_attached, place, &AttachedLogger::place);
    return it == m_attached.end() ? nullptr : &*it;
}

int CLoggerDesk::Subscribe(Listener listener) {
    // Ids start at 1 and grow by one per call, so an id that was unsubscribed is not handed out
    // again.
    m_listeners[m_nextListener] = std::move(listener);
    return m_nextListener++;
}

void CLoggerDesk::Unsubscribe(int id) {
    // Erasing an id that is not subscribed does nothing.
    m_listeners.erase(id);
}

// ---- on the chip layers' threads: find out what changed, hand it over ----

void CLoggerDesk::UsbNotifyRoutine(void* context, unsigned long eventCode) {
    auto* desk = static_cast<CLoggerDesk*>(context);
    qCDebug(lcSession) << "USB notification" << eventCode;
    // The place list is read here on the layer's thread; only this snapshot travels to the desk's
    // thread.
    std::vector<AttachedLogger> present = desk->UsbPlacesNow();
    QMetaObject::invokeMethod(
        desk->m_context.get(),
        [desk, present = std::move(present)] {
            // A notification that changed no entry is still passed on, as kNoticed with an empty
            // logger.
            if (!desk->TakeUsbPlaces(present)) desk->Tell({}, DeskChange::kNoticed);
        },
        Qt::QueuedConnection);
}

void CLoggerDesk::SerialNotifyRoutine(void* context, long value) {
    auto* desk = static_cast<CLoggerDesk*>(context);
    qCDebug(lcSession) << "serial port notification" << value;
    // The sign of value selects the case. A positive value is a port that arrived, and its place
    // is looked up here on the layer's thread. A negative value is the negated number of a port
    // that left (-4 means port 4). Zero means a bridge turned up without a port.
    if (value > 0) {
        AttachedLogger logger = desk->SerialLogger(int(value));
        QMetaObject::invokeMethod(
            desk->m_context.get(), [desk, logger] { desk->TakeSerialArrival(logger); },
            Qt::QueuedConnection);
    } else if (value < 0) {
        QMetaObject::invokeMethod(
            desk->m_context.get(), [desk, port = int(-value)] { desk->TakeSerialRemoval(port); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            desk->m_context.get(), [desk] { desk->TakePortlessBridges(); }, Qt::QueuedConnection);
    }
}

// ---- on the desk's thread ----

bool CLoggerDesk::TakeUsbPlaces(const std::vector<AttachedLogger>& present) {
    // Departures are collected first and announced before arrivals, because Left erases from
    // m_attached and must not do so while that vector is being iterated. Serial entries are never
    // treated as gone here. The result is true if anything came or went, although changed itself
    // counts only arrivals.
    bool changed = false;
    std::vector<AttachedLogger> gone;
    for (const AttachedLogger& known : m_attached)
        if (!known.Serial() && std::ranges::find(present, known) == present.end())
            gone.push_back(known);
    for (const AttachedLogger& logger : gone) Left(logger);
    for (const AttachedLogger& logger : present) {
        if (std::ranges::find(m_attached, logger) == m_attached.end()) {
            Arrived(logger);
            changed = true;
        }
    }
    return changed || !gone.empty();
}

void CLoggerDesk::TakeSerialArrival(const AttachedLogger& logger) {
    // A port that went and came back under another number is another attachment.
    for (const AttachedLogger& known : m_attached) {
        // An identical entry is already known, so there is nothing to announce.
        if (known == logger) return;
    }
    const auto samePlace = std::ranges::find(m_attached, logger.place, &AttachedLogger::place);
    // An entry with the same place but a different number is announced as gone first. It is copied
    // because Left erases the very element the iterator points at.
    if (samePlace != m_attached.end()) Left(AttachedLogger(*samePlace));
    Arrived(logger);
}

void CLoggerDesk::TakeSerialRemoval(int port) {
    // Only serial entries are matched, and only by port number, so a USB entry with the same
    // number is never removed here.
    const auto it = std::ranges::find_if(
        m_attached, [port](const AttachedLogger& l) { return l.Serial() && l.number == port; });
    if (it != m_attached.end()) Left(AttachedLogger(*it));
}

// Portless bridges are never stored in m_attached. Each is only announced, with number 0.
void CLoggerDesk::TakePortlessBridges() {
    for (const QString& place : PortlessBridges())
        Tell({LoggerLine::kSerial, place, 0}, DeskChange::kPortlessBridge);
}

void CLoggerDesk::Arrived(const AttachedLogger& logger) {
    qCDebug(lcSession) << "logger arrived at" << logger.place;
    // Appending at the end keeps m_attached in arrival order.
    m_attached.push_back(logger);
    Tell(logger, DeskChange::kArrived);
}

void CLoggerDesk::Left(const AttachedLogger& logger) {
    qCDebug(lcSession) << "logger left" << logger.place;
    std::erase(m_attached, logger);
    Tell(logger, DeskChange::kLeft);
}

void CLoggerDesk::Tell(const AttachedLogger& logger, DeskChange change) {
    // Listeners added during this loop are not called in this round. The count check skips any
    // listener that was removed by an earlier one.
    const auto listeners = m_listeners;  // a listener may subscribe or leave
    for (const auto& [id, listener] : listeners)
        if (m_listeners.count(id)) listener(logger, change);
}
