#include "session/session_controller.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/ch341pt/ch341pt.h"
#include "platform/log.h"
#include "session/access_problem.h"
#include "texts/texts.h"

namespace {

// Texts the chip callbacks want on the window: they post them, since only the window's thread
// may touch the window.
constexpr int kMsgStatusText = 2000;        // (text number, 0)
constexpr int kMsgBlankLoggerTexts = 2001;  // (0, 0)
// The logger served went: once the session let it go, the next one attached is served.
constexpr int kMsgServeNext = 2002;  // (0, 0)

}  // namespace

CSessionController::CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                                       Ch341PtDriver& bridge, SessionWindow& window,
                                       SessionScheduler& scheduler, CLoggerDesk* desk)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_link(link),
      m_ownDesk(desk ? nullptr : std::make_unique<CLoggerDesk>(usb, bridge)),
      m_desk(desk ? desk : m_ownDesk.get()),
      m_shared{recording, link, window, scheduler, {}},
      m_usbSession(m_shared),
      m_serial(m_shared) {
    m_deskListener = m_desk->Subscribe(
        [this](const AttachedLogger& logger, DeskChange change) { OnDeskChanged(logger, change); });
}

CSessionController::~CSessionController() {
    m_desk->Unsubscribe(m_deskListener);
}

void CSessionController::PostToMain(int message, long long wParam, long long lParam) {
    m_shared.scheduler.Post(message, wParam, lParam);
}

void CSessionController::PostToConfig(int message, long long wParam, long long lParam) {
    m_shared.scheduler.PostToConfig(message, wParam, lParam);
}

// ---- which logger is served ----

void CSessionController::StartupScan() {
    m_link.Presence().Clear();
    // The loggers found now are served below, USB first, not as they are found.
    m_scanning = true;
    m_desk->Start();
    m_scanning = false;
    const std::vector<AttachedLogger>& attached = m_desk->Attached();
    // A USB logger first, as the program has always looked.
    auto first = std::ranges::find(attached, LoggerLine::kUsb, &AttachedLogger::line);
    if (first == attached.end()) first = attached.begin();
    m_shared.window.SetStatusText(LoadText(first == attached.end() ? 0 : 3));
    if (first == attached.end()) {
        const std::vector<QString> portless = m_desk->PortlessBridges();
        if (!portless.empty()) TellPortless(portless.front());
    }
    if (first != attached.end() && !m_serving) {
        qCDebug(lcSession) << "start-up: logger at" << first->place;
        Serve(*first);
    }
    TellOthers();
}

bool CSessionController::Serve(const AttachedLogger& logger) {
    if (m_shared.busy) return false;
    if (m_serving && m_shared.served == logger) return true;
    Release();
    m_serving = true;
    m_shared.served = logger;
    m_shared.leftAnnounced = false;
    m_shared.Emit(SessionEventType::kLoggerArrived);
    LoggerPresence& presence = m_link.Presence();
    // The flag before the message: its handler tells arrival from removal by the flag alone.
    if (logger.Serial()) {
        m_shared.scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, logger.number);
    } else {
        m_link.SetUsbIndex(unsigned(logger.number));
        presence.m_usbPresent = 1;
        m_shared.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    }
    m_shared.scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
    TellOthers();
    return true;
}

std::optional<AttachedLogger> CSessionController::Served() const {
    if (!m_serving) return std::nullopt;
    return m_shared.served;
}

int CSessionController::OthersAttached() const {
    const auto& attached = m_desk->Attached();
    int others = int(attached.size());
    if (m_serving && std::ranges::find(attached, m_shared.served) != attached.end()) --others;
    return others;
}

void CSessionController::TellPortless(const QString& place) {
    const QString text = BridgeWithoutPortProblem(place);
    m_shared.window.SetStatusText(text);
    m_shared.EmitAccessProblem(place, text);
}

void CSessionController::TellOthers() {
    m_shared.EmitOthers(OthersAttached());
}

void CSessionController::Release() {
    if (!m_serving) return;
    LoggerPresence& presence = m_link.Presence();
    if (m_shared.served.Serial()) {
        m_link.ClosePort();
        presence.m_serialPresent = 0;
        m_serial.OnPortChanged(-m_shared.served.number);
    } else {
        presence.m_usbPresent = 0;
        m_usbSession.OnChanged();
        m_link.UsbAsync<int>(
            [](CUsbPort& port) {
                port.CloseDevice();
                port.MarkClosed();
                return 0;
            },
            [](int) {});
    }
    m_serving = false;
}

void CSessionController::ServedLeft() {
    LoggerPresence& presence = m_link.Presence();
    // The flag before the messages, as on arrival: their handlers go by it.
    if (m_shared.served.Serial()) {
        presence.m_serialPresent = 0;
        m_shared.scheduler.Post(kMsgStatusText, 4, 0);
        m_shared.scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, -m_shared.served.number);
    } else {
        presence.m_usbPresent = 0;
        // A transfer waiting on the device ends now rather than at its time-out.
        m_link.CloseUsbDevice();
        m_shared.scheduler.Post(kMsgStatusText, 4, 0);
        m_shared.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    }
    m_shared.scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
    m_serving = false;
    // Once the session has let it go, the next logger attached is served.
    m_shared.scheduler.Post(kMsgServeNext, 0, 0);
}

void CSessionController::OnDeskChanged(const AttachedLogger& logger, DeskChange change) {
    if (change == DeskChange::kPortlessBridge) {
        // Said while it is the news worth showing: nothing served and nothing under way.
        if (!m_serving && !m_shared.busy) TellPortless(logger.place);
        return;
    }
    if (change == DeskChange::kNoticed) {
        // A notification that changed no logger still empties the clock and run-state labels.
        m_shared.scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
        return;
    }
    if (change == DeskChange::kArrived) {
        if (!m_serving && m_followDesk && !m_shared.busy && !m_scanning) {
            m_shared.scheduler.Post(kMsgStatusText, 3, 0);
            Serve(logger);
        }
    } else if (m_serving && logger == m_shared.served) {
        ServedLeft();
    }
    TellOthers();
}

void CSessionController::ServeNext() {
    m_serveNextPending = m_shared.busy;
    if (m_serving || !m_followDesk || m_shared.busy) return;
    const std::vector<AttachedLogger>& attached = m_desk->Attached();
    if (attached.empty()) return;
    m_shared.scheduler.Post(kMsgStatusText, 3, 0);
    Serve(attached.front());
}

// ---- messages and timers ----

void CSessionController::OnMessage(int message, long long wParam, long long lParam) {
    switch (message) {
        case WM_LOGGER_USB_CHANGED:
            m_usbSession.OnChanged();
            break;
        case WM_LOGGER_PROGRESS:
            OnProgress(lParam);
            break;
        case WM_LOGGER_SERIAL_PORT:
            m_serial.OnPortChanged(long(lParam));
            break;
        case WM_LOGGER_SERIAL_SUMMARY:
            m_serial.OnSummary();
            break;
        case WM_LOGGER_COMMAND_SENT:
            m_serial.OnCommandSent(wParam, lParam);
            break;
        case WM_LOGGER_CLOCK_ALLOWED:
            m_shared.window.EnableControl(kCtlCalibrate, wParam == 1);
            break;
        case WM_LOGGER_PORT_LOST:
            m_serial.OnPortLost();
            break;
        case WM_LOGGER_CLOCK:
            m_serial.OnClockRead();
            break;
        case WM_LOGGER_COMMAND_DONE:
            m_serial.OnCommandDone();
            break;
        case kMsgStatusText:
            m_shared.window.SetStatusText(LoadText(unsigned(wParam)));
            break;
        case kMsgServeNext:
            ServeNext();
            break;
        case kMsgBlankLoggerTexts:
            // Empty: a placeholder character would show where the run state goes.
            m_shared.window.SetControlText(kCtlLoggerClock, QString());
            m_shared.window.SetControlText(kCtlLoggerState, QString());
            break;
        default:
            break;
    }
}

void CSessionController::OnTimer(int id) {
    if (id == kTimerUsbDownloadStep || id == kTimerUsbStatusPoll)
        m_usbSession.OnTimer(id);
    else
        m_serial.OnTimer(id);
    // A serial download whose logger went ends at a tick of its watchdog; then the next.
    if (m_serveNextPending && !m_shared.busy) ServeNext();
}

void CSessionController::OnProgress(long long lParam) {
    const CRecording& r = m_shared.recording;
    int position = 0;
    if (lParam == -1 && r.m_count > 0)
        position = int(double(r.m_shownCount) / double(r.m_count) * 195.0 + 5.0);
    m_shared.window.SetProgress(position);
    if (lParam == -1) m_shared.EmitProgress(r.m_shownCount, r.m_count);
}

// ---- commands ----

void CSessionController::OnDownload() {
    const LoggerPresence& presence = m_link.Presence();
    if (presence.m_usbPresent)
        m_usbSession.OnDownload();
    else if (presence.m_serialPresent && m_link.PortOpen())
        m_serial.OnDownload();
}

void CSessionController::OnCalibrateTime() {
    const LoggerPresence& presence = m_link.Presence();
    if (presence.m_usbPresent)
        m_usbSession.OnCalibrateTime(m_now());
    else if (presence.m_serialPresent)
        m_serial.OnCalibrateTime();
}

void CSessionController::OnStartSetting() {
    m_shared.scheduler.SetTimer(kTimerSerialIdlePoll, 500);
    m_shared.window.OpenConfigDialog();
}

void CSessionController::ForbidConfiguration() {
    m_shared.AllowConfiguration(false);
}
