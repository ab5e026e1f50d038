#include "session/session_controller.h"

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

}  // namespace

CSessionController::CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                                       Ch341PtDriver& bridge, SessionWindow& window,
                                       SessionScheduler& scheduler)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_link(link),
      m_usb(usb),
      m_bridge(bridge),
      m_shared{recording, link, window, scheduler},
      m_usbSession(m_shared, *this),
      m_serial(m_shared) {}

CSessionController::~CSessionController() {
    // Once these return, no notification of ours runs any more.
    m_bridge.SetDevNotify(nullptr, nullptr, nullptr);
    m_usb.SetDeviceNotify(m_link.UsbIndex(), nullptr, nullptr, nullptr);
}

void CSessionController::UsbNotifyRoutine(void* controller, unsigned long eventCode) {
    static_cast<CSessionController*>(controller)->OnUsbNotify(eventCode);
}

void CSessionController::SerialNotifyRoutine(void* controller, long value) {
    static_cast<CSessionController*>(controller)->OnSerialNotify(value);
}

void CSessionController::RegisterUsbNotify(unsigned index) {
    m_usb.SetDeviceNotify(index, nullptr, &CSessionController::UsbNotifyRoutine, this);
}

void CSessionController::PostToMain(int message, long long wParam, long long lParam) {
    m_shared.scheduler.Post(message, wParam, lParam);
}

void CSessionController::PostToConfig(int message, long long wParam, long long lParam) {
    m_shared.scheduler.PostToConfig(message, wParam, lParam);
}

// ---- detection ----

void CSessionController::StartupScan() {
    LoggerPresence& presence = m_link.Presence();
    presence.Clear();
    m_bridge.SetDevNotify(nullptr, &CSessionController::SerialNotifyRoutine, this);
    QString status = LoadText(0);
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        if (m_usb.OpenDevice(index) != kCh375InvalidHandle) {
            status = LoadText(3);
            m_usb.CloseDevice(index);
            presence.m_usbPresent = 1;
            m_link.SetUsbIndex(index);  // the highest index that answers is kept
        }
        RegisterUsbNotify(m_link.UsbIndex());
    }
    if (presence.m_usbPresent) {
        qCDebug(lcSession) << "start-up: USB logger at index" << m_link.UsbIndex();
        m_shared.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    } else {
        int denied = 0;
        const int found =
            m_link.FindBridgePort([this](int n) { return m_bridge.NameIsCH341(n); }, &denied);
        if (found) {
            qCDebug(lcSession) << "start-up: serial logger on COM" << found;
            status = LoadText(3);
            m_link.SetComPortNumber(found);
            m_shared.scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, found);
        } else if (const QString usbDenied = UsbAccessProblem(m_usb); !usbDenied.isEmpty()) {
            status = usbDenied;
        } else if (denied) {
            status = SerialAccessProblem(denied, Status(StatusCode::kIoError, EACCES));
        }
    }
    m_shared.window.SetStatusText(status);
}

void CSessionController::OnUsbNotify(unsigned long eventCode) {
    LoggerPresence& presence = m_link.Presence();
    if (presence.m_serialPresent) {
        m_link.ClosePort();
        presence.m_serialPresent = 0;
    }
    qCDebug(lcSession) << "USB notification" << eventCode;
    // The flag before the message: its handler may run at once on the window's thread and
    // tells arrival from removal by the flag alone.
    if (eventCode == kCh375DeviceArrived) {
        presence.m_usbPresent = 1;
        m_shared.scheduler.Post(kMsgStatusText, 3, 0);
        m_shared.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    } else if (eventCode == kCh375DeviceRemoved) {
        presence.m_usbPresent = 0;
        m_shared.scheduler.Post(kMsgStatusText, 4, 0);
        m_shared.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    }
    m_shared.scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
}

void CSessionController::OnSerialNotify(long value) {
    qCDebug(lcSession) << "serial port notification" << value;
    LoggerPresence& presence = m_link.Presence();
    if (presence.m_usbPresent) {
        m_link.CloseUsbDevice();
        presence.m_usbPresent = 0;
    }
    if (value > 0) {
        m_shared.scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, value);
    } else if (value < 0) {
        // The flag before the messages, as for USB: their handlers go by it.
        presence.m_serialPresent = 0;
        m_shared.scheduler.Post(kMsgStatusText, 4, 0);
        m_shared.scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, value);
    }
    m_shared.scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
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
        case kMsgBlankLoggerTexts: {
            // Forty-six blanks and a zero leave the two labels visually empty.
            const QString blank = QString(46, QLatin1Char(' ')) + QLatin1Char('0');
            m_shared.window.SetControlText(kCtlLoggerClock, blank);
            m_shared.window.SetControlText(kCtlLoggerState, blank);
            break;
        }
        default:
            break;
    }
}

void CSessionController::OnTimer(int id) {
    if (id == kTimerUsbDownloadStep || id == kTimerUsbStatusPoll)
        m_usbSession.OnTimer(id);
    else
        m_serial.OnTimer(id);
}

void CSessionController::OnProgress(long long lParam) {
    const CRecording& r = m_shared.recording;
    int position = 0;
    if (lParam == -1 && r.m_count > 0)
        position = int(double(r.m_shownCount) / double(r.m_count) * 195.0 + 5.0);
    m_shared.window.SetProgress(position);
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
