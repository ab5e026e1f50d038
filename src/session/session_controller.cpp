#include "session/session_controller.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include "link/decoding.h"
#include "link/presence.h"
#include "link/records.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/codepage.h"
#include "texts/texts.h"

namespace {

// Texts the chip callbacks want on the window: they post them, since only the window's thread
// may touch the window.
constexpr int kMsgStatusText = 2000;        // (text number, 0)
constexpr int kMsgBlankLoggerTexts = 2001;  // (0, 0)

constexpr int kAnswered = 0x100;

// The callbacks of the chip layers carry no context: they reach the one controller through this.
std::atomic<CSessionController*> g_session{nullptr};
// Callbacks under way; the controller waits for them before it goes.
std::atomic<int> g_callbacksRunning{0};

void UsbNotifyTrampoline(unsigned long eventCode) {
    ++g_callbacksRunning;
    if (CSessionController* s = g_session.load()) s->OnUsbNotify(eventCode);
    --g_callbacksRunning;
}

void SerialNotifyTrampoline(long value) {
    ++g_callbacksRunning;
    if (CSessionController* s = g_session.load()) s->OnSerialNotify(value);
    --g_callbacksRunning;
}

bool KindHasBattery(int kind) {
    return kind == 1 || kind == 3 || kind == 4;
}

}  // namespace

CSessionController::CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                                       Ch341PtDriver& bridge, SessionWindow& window,
                                       SessionScheduler& scheduler)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_recording(recording),
      m_link(link),
      m_usb(usb),
      m_bridge(bridge),
      m_window(window),
      m_scheduler(scheduler) {
    g_session = this;
}

CSessionController::~CSessionController() {
    CSessionController* self = this;
    g_session.compare_exchange_strong(self, nullptr);
    // A notification that found this controller before it was unhooked still uses it.
    while (g_callbacksRunning.load() != 0) std::this_thread::yield();
    m_bridge.SetDevNotify(nullptr, nullptr);
    m_usb.SetDeviceNotify(m_link.m_usbIndex, nullptr, nullptr);
}

void CSessionController::PostToMain(int message, long long wParam, long long lParam) {
    m_scheduler.Post(message, wParam, lParam);
}

void CSessionController::PostToConfig(int message, long long wParam, long long lParam) {
    m_scheduler.PostToConfig(message, wParam, lParam);
}

// ---- detection ----

void CSessionController::ProbeUsbDevices() {
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        if (m_usb.OpenDevice(index) != kCh375InvalidHandle) {
            m_usb.CloseDevice(index);
            m_link.m_usbIndex = index;
            m_usb.SetDeviceNotify(index, nullptr, UsbNotifyTrampoline);
        }
    }
}

void CSessionController::StartupScan() {
    g_usbPresent = 0;
    g_serialPresent = 0;
    m_bridge.SetDevNotify(nullptr, SerialNotifyTrampoline);
    QString status = LoadText(0);
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        if (m_usb.OpenDevice(index) != kCh375InvalidHandle) {
            status = LoadText(3);
            m_usb.CloseDevice(index);
            g_usbPresent = 1;
            m_link.m_usbIndex = index;  // the highest index that answers is kept
        }
        m_usb.SetDeviceNotify(m_link.m_usbIndex, nullptr, UsbNotifyTrampoline);
    }
    if (g_usbPresent) {
        m_scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    } else {
        m_link.m_comPort.Close();
        m_link.m_comPort.EnumeratePorts();
        int found = 0;
        for (int n = 1; n <= 255; ++n) {
            if (m_link.m_comPort.IsPortAvailable(n) && m_bridge.NameIsCH341(n)) {
                status = LoadText(3);
                found = n;
            }
        }
        if (found) {
            m_link.m_comPortNumber = found;
            m_scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, found);
        }
    }
    m_window.SetStatusText(status);
}

void CSessionController::OnUsbNotify(unsigned long eventCode) {
    if (g_serialPresent) {
        m_link.m_comPort.Close();
        g_serialPresent = 0;
    }
    // The flag before the message: its handler may run at once on the window's thread and
    // tells arrival from removal by the flag alone.
    if (eventCode == kCh375DeviceArrived) {
        g_usbPresent = 1;
        m_scheduler.Post(kMsgStatusText, 3, 0);
        m_scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    } else if (eventCode == kCh375DeviceRemoved) {
        g_usbPresent = 0;
        m_scheduler.Post(kMsgStatusText, 4, 0);
        m_scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    }
    m_scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
}

void CSessionController::OnSerialNotify(long value) {
    if (g_usbPresent) {
        m_usb.CloseDevice(m_link.m_usbIndex);
        g_usbPresent = 0;
    }
    if (value > 0) {
        m_scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, value);
    } else if (value < 0) {
        m_scheduler.Post(kMsgStatusText, 4, 0);
        m_scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, value);
        g_serialPresent = 0;
    }
    m_scheduler.Post(kMsgBlankLoggerTexts, 0, 0);
}

void CSessionController::OnUsbChanged() {
    CRecording& r = m_recording;
    m_configAllowed = 0;
    m_window.EnableControl(kCtlStartSetting, false);
    m_window.EnableControl(kCtlCalibrate, false);
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    m_window.RepaintBattery();
    if (!g_usbPresent) {
        // The logger has gone; the recording in memory stays.
        m_link.m_open = false;
        r.m_descriptionRead = false;
        m_window.EnableControl(kCtlDownload, true);
        m_window.EnableControl(kCtlPrint, true);
        return;
    }
    r.m_dataState = 0;
    ProbeUsbDevices();
    if (!m_link.OpenUsb()) {
        r.m_kind = 0;
        r.m_descriptionRead = false;
        m_link.m_open = false;
        return;
    }
    r.m_kind = 0;
    r.m_descriptionRead = false;
    r.m_present = 0;
    // The first read learns the kind from the identity, the second reads that kind's summary.
    m_link.ReadSummary(0);
    m_link.ReadSummary(0);
    r.SetDefaultDescription();
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    if (KindHasBattery(r.m_kind)) {
        m_configAllowed = 1;
        m_window.EnableControl(kCtlStartSetting, true);
        if (r.m_kind == 3 || r.m_kind == 4) {
            std::uint8_t description[60] = {};
            if (m_link.ReadDescription(description, 50)) {
                r.m_description = FromCodePage936(reinterpret_cast<const char*>(description), 60);
                r.m_present |= kPresentDescription;
                r.m_descriptionRead = true;
            }
        }
        m_scheduler.SetTimer(kTimerUsbStatusPoll, 1000);
    } else {
        m_configAllowed = 0;
        m_window.EnableControl(kCtlStartSetting, false);
        if (r.m_kind == 2 && !r.m_stopped) m_window.EnableControl(kCtlCalibrate, true);
    }
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    m_window.RepaintBattery();
    m_window.RefreshPages();
}

void CSessionController::OnSerialPortChanged(long port) {
    CRecording& r = m_recording;
    m_configAllowed = 0;
    m_window.EnableControl(kCtlStartSetting, false);
    m_window.EnableControl(kCtlCalibrate, false);
    if (port > 0) {
        m_window.SetStatusText(LoadText(142));
        m_link.m_comPort.Close();
        r.m_dataState = 0;
        m_link.m_comPort.SetReceiveCallback(&CLoggerLink::ReceiveCallback, &m_link);
        m_link.m_comPort.Open(int(port), 2, 9600, DuRuva::CSerialPort::NoParity, 8,
                              DuRuva::CSerialPort::OneStopBit, DuRuva::CSerialPort::NoFlowControl);
        if (m_link.m_comPort.IsOpen()) {
            m_link.g_rxLength = 0;
            ClearReceive();
            r.m_dataState = 0;
            m_link.m_comPortNumber = int(port);
            r.m_kind = 0;
            r.m_descriptionRead = false;
            m_link.SendSummaryRequest(0);
            m_link.m_downloadMode = 0;
        } else {
            m_window.SetStatusText(QString());
            m_link.m_open = false;
        }
    } else if (port < 0) {
        m_link.m_comPortNumber = 0;
        m_link.m_open = false;
    }
}

// ---- messages and timers ----

void CSessionController::OnMessage(int message, long long wParam, long long lParam) {
    switch (message) {
        case WM_LOGGER_USB_CHANGED:
            OnUsbChanged();
            break;
        case WM_LOGGER_PROGRESS:
            OnProgress(lParam);
            break;
        case WM_LOGGER_SERIAL_PORT:
            OnSerialPortChanged(long(lParam));
            break;
        case WM_LOGGER_SERIAL_SUMMARY:
            OnSerialSummary();
            break;
        case WM_LOGGER_COMMAND_SENT:
            OnCommandSent(wParam, lParam);
            break;
        case WM_LOGGER_CLOCK_ALLOWED:
            m_window.EnableControl(kCtlCalibrate, wParam == 1);
            break;
        case WM_LOGGER_PORT_LOST:
            OnPortLost();
            break;
        case WM_LOGGER_CLOCK:
            OnClockRead();
            break;
        case WM_LOGGER_COMMAND_DONE:
            OnCommandDone();
            break;
        case kMsgStatusText:
            m_window.SetStatusText(LoadText(unsigned(wParam)));
            break;
        case kMsgBlankLoggerTexts: {
            // Forty-six blanks and a zero leave the two labels visually empty.
            const QString blank = QString(46, QLatin1Char(' ')) + QLatin1Char('0');
            m_window.SetControlText(kCtlLoggerClock, blank);
            m_window.SetControlText(kCtlLoggerState, blank);
            break;
        }
        default:
            break;
    }
}

void CSessionController::OnTimer(int id) {
    switch (id) {
        case kTimerUsbDownloadStep:
            UsbDownloadStep();
            break;
        case kTimerUsbStatusPoll:
            UsbStatusPoll();
            break;
        case kTimerSerialCommand:
            SerialCommandTimeout();
            break;
        case kTimerSerialDownload:
            SerialDownloadWatchdog();
            break;
        case kTimerSerialIdlePoll:
            SerialIdlePoll();
            break;
        case kTimerSerialDownloadStart:
            m_scheduler.KillTimer(kTimerSerialDownloadStart);
            ContinueSerialDownload();
            break;
        case kTimerReRequest:
            ReRequestStep();
            break;
        default:
            break;
    }
}

void CSessionController::OnProgress(long long lParam) {
    const CRecording& r = m_recording;
    int position = 0;
    if (lParam == -1 && r.m_count > 0)
        position = int(double(r.m_shownCount) / double(r.m_count) * 195.0 + 5.0);
    m_window.SetProgress(position);
}

// ---- USB ----

void CSessionController::OnDownload() {
    CRecording& r = m_recording;
    if (g_usbPresent) {
        if (!m_link.OpenUsb()) return;
        const int stop = r.m_kind == 2 ? 1 : 0;
        m_usbDownloading = true;
        m_busy = true;
        m_window.EnableControl(kCtlDownload, false);
        m_window.EnableControl(kCtlPrint, false);
        m_window.EnableControl(kCtlStartSetting, false);
        m_window.SetStatusText(LoadText(25));
        if (!m_link.ReadSummary(stop)) {
            m_busy = false;
            m_usbDownloading = false;
            RestoreButtonsAfterDownload();
            m_window.SetStatusText(LoadText(27));
            return;
        }
        if (r.m_kind == 3 || r.m_kind == 4) {
            r.m_descriptionRead = false;
            std::uint8_t description[60] = {};
            if (m_link.ReadDescription(description, 50)) {
                r.m_description = FromCodePage936(reinterpret_cast<const char*>(description), 60);
                r.m_descriptionRead = true;
            }
        }
        r.m_shownCount = 0;
        r.m_rxCounter = 0;
        r.m_receivedCount = 0;
        r.m_remainingCount = r.m_count;
        m_scheduler.SetTimer(kTimerUsbDownloadStep, 50);
        m_window.SetStatusText(LoadText(26));
    } else if (g_serialPresent && m_link.m_comPort.IsOpen()) {
        StartSerialDownload();
    }
}

void CSessionController::RestoreButtonsAfterDownload() {
    m_window.EnableControl(kCtlDownload, true);
    m_window.EnableControl(kCtlPrint, true);
    if (m_configAllowed == 1) m_window.EnableControl(kCtlStartSetting, true);
}

void CSessionController::UsbDownloadStep() {
    m_scheduler.KillTimer(kTimerUsbDownloadStep);
    if (!m_busy) return;
    CRecording& r = m_recording;
    const bool pairs = r.m_kind == 4;
    const int n = std::clamp(r.m_remainingCount, 0, pairs ? 8 : 16);
    const int bytes = BytesPerReading(r.m_kind);
    float values[32];
    bool read = false;
    for (int attempt = 0; attempt < 5 && !read; ++attempt)
        read = m_link.ReadBlock(unsigned(r.m_receivedCount * bytes), n * bytes, values);
    if (!read) {
        m_usbDownloading = false;
        UsbDownloadFailed();
        return;
    }
    if (m_usbDownloading) {
        r.m_dataState |= kDataReadings;
        for (int i = 0; i < n; ++i) {
            const int at = r.m_receivedCount + i;
            if (at >= kMaxReadings) break;
            if (pairs) {
                r.m_temps[at] = values[2 * i];
                r.m_humis[at] = values[2 * i + 1];
            } else {
                r.m_temps[at] = values[i];
            }
        }
    }
    r.m_receivedCount += n;
    r.m_remainingCount = r.m_count - r.m_receivedCount;
    if (m_usbDownloading) {
        r.m_shownCount += n;
        r.m_rxCounter += n;
        m_scheduler.Post(WM_LOGGER_PROGRESS, 0, -1);
    }
    if (m_usbDownloading && r.m_shownCount >= r.m_count)
        UsbDownloadComplete();
    else
        m_scheduler.SetTimer(kTimerUsbDownloadStep, 50);
}

void CSessionController::UsbDownloadComplete() {
    CRecording& r = m_recording;
    r.ComputeTimes();
    r.m_shownCount = r.m_count;
    r.Evaluate();
    m_window.RepaintBattery();
    m_window.RefreshPages();
    m_busy = false;
    RestoreButtonsAfterDownload();
    m_scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
    m_window.SetStatusText(LoadText(28));
    m_scheduler.KillTimer(kTimerUsbDownloadStep);
}

void CSessionController::UsbDownloadFailed() {
    // The readings stored so far stay.
    m_busy = false;
    m_usbDownloading = false;
    m_window.SetStatusText(LoadText(141));
    m_window.SetProgress(0);
    RestoreButtonsAfterDownload();
}

void CSessionController::UsbStatusPoll() {
    CRecording& r = m_recording;
    if (g_usbPresent && KindHasBattery(r.m_kind)) {
        if (!m_busy) m_link.ReadStatus(r.m_runState, r.m_batteryLevel);
        m_scheduler.KillTimer(kTimerUsbStatusPoll);
        m_scheduler.SetTimer(kTimerUsbStatusPoll, 5000);
    } else {
        r.m_batteryLevel = 0;
        r.m_statusValid = false;
        m_scheduler.KillTimer(kTimerUsbStatusPoll);
    }
    m_window.RepaintBattery();
}

void CSessionController::OnCalibrateTime() {
    if (g_usbPresent) {
        const auto record = BuildUsbClockRecord(m_recording.m_id, m_now());
        if (!record) return;
        if (m_link.WriteSettings(record->data(), int(record->size()))) {
            m_scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
            m_window.SetStatusText(LoadText(131));
        } else {
            m_window.SetStatusText(LoadText(132));
        }
    } else if (g_serialPresent && m_link.m_pendingCommand == 0) {
        m_link.SendSetClock();
    }
}

void CSessionController::OnStartSetting() {
    m_scheduler.SetTimer(kTimerSerialIdlePoll, 500);
    m_window.OpenConfigDialog();
}

// ---- serial ----

void CSessionController::ClearReceive() {
    if (DuRuva::CSerialPort* port = m_link.m_comPort.GetSerialPort()) port->ClearReceive();
}

void CSessionController::StartSerialDownload() {
    // The second until the summary request stands for a wait in which nothing else ran: busy
    // from here on, so that neither the idle poll nor another Download gets in between.
    m_busy = true;
    m_window.EnableControl(kCtlDownload, false);
    m_window.EnableControl(kCtlPrint, false);
    m_window.EnableControl(kCtlStartSetting, false);
    m_link.SendDescriptionRead();
    m_scheduler.SetTimer(kTimerSerialDownloadStart, 1000);
}

void CSessionController::ContinueSerialDownload() {
    CRecording& r = m_recording;
    m_window.RefreshSummary();
    m_link.m_downloadMode = 2;
    m_link.SendSummaryRequest(r.m_kind == 2 ? 1 : 0);
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    r.m_receivedCount = 0;
    m_scheduler.SetTimer(kTimerSerialDownload, 1000);
    m_link.m_downloadRetries = 5;
    m_watchdog = 5;
    m_window.SetStatusText(LoadText(26));
}

void CSessionController::OnSerialSummary() {
    CRecording& r = m_recording;
    if (r.m_kind == 3 || r.m_kind == 4) {
        m_configAllowed = 1;
        m_window.EnableControl(kCtlStartSetting, true);
    } else {
        m_configAllowed = 0;
        m_window.EnableControl(kCtlStartSetting, false);
        if (r.m_kind == 2 && !r.m_stopped) m_window.EnableControl(kCtlCalibrate, true);
    }
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    m_window.RepaintBattery();
    m_window.RefreshPages();
}

void CSessionController::OnCommandSent(long long a, long long b) {
    if (a == 0) {
        if (m_resendInProgress) {
            // A command sent again by the time-out keeps the retries it has left.
            m_resendInProgress = false;
        } else {
            m_retriesLeft = b > 4 ? 4 : b < 0 ? 1 : int(b);
        }
        m_scheduler.SetTimer(kTimerSerialCommand, 5000);
    } else if (a == 1) {
        m_scheduler.SetTimer(kTimerSerialIdlePoll, int(b));
    }
}

void CSessionController::SerialCommandTimeout() {
    QString status;
    --m_retriesLeft;
    if (m_link.m_downloadMode != 2) {
        const bool again = m_retriesLeft > 0;
        const int pending = m_link.m_pendingCommand;
        auto resend = [this](auto&& send) {
            m_resendInProgress = true;
            send();
        };
        switch (pending) {
            case 8:
                if (again)
                    resend([this] { m_link.SendSetClock(); });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(132);
                }
                break;
            case 1:
                if (again)
                    resend([this] { m_link.SendSummaryRequest(m_link.m_savedSummaryStop); });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(27);
                }
                break;
            case 4:
                if (again)
                    resend([this] { m_link.SendDescriptionRead(); });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(27);
                }
                break;
            case 7:
                if (again)
                    resend([this] {
                        m_link.SendDescriptionWrite(m_link.m_savedDescriptionBytes,
                                                    m_link.m_savedDescriptionLength);
                    });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(27);
                }
                break;
            case 5:
                if (again)
                    resend([this] {
                        m_link.SendConfiguration(m_link.m_savedConfigKind,
                                                 m_link.m_savedConfigBytes,
                                                 m_link.m_savedConfigLength);
                    });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(27);
                }
                break;
            case 6:
                if (again)
                    resend([this] { m_link.SendStop(m_link.m_savedStopKind); });
                else {
                    m_link.m_pendingCommand = 0;
                    status = LoadText(27);
                }
                break;
            case 1 + kAnswered:
            case 4 + kAnswered:
            case 5 + kAnswered:
            case 6 + kAnswered:
            case 7 + kAnswered:
            case 8 + kAnswered:
                OnCommandDone();
                break;
            default:
                m_link.m_pendingCommand = 0;
                break;
        }
        if (!status.isEmpty()) {
            m_window.SetStatusText(status);
            m_window.SetProgress(0);
        }
    }
    if (m_retriesLeft <= 0) {
        // While the readings stream in, the download's watchdog owns recovery: throwing the
        // received bytes away here would cut a frame in two and force a resume.
        if (m_link.m_downloadMode != 2) {
            m_link.g_rxLength = 0;
            ClearReceive();
        }
        m_scheduler.KillTimer(kTimerSerialCommand);
    }
}

void CSessionController::OnCommandDone() {
    CRecording& r = m_recording;
    QString status;
    if (m_link.m_downloadMode != 2) {
        const int pending = m_link.m_pendingCommand;
        const bool known =
            pending == 1 + kAnswered || (pending >= 4 + kAnswered && pending <= 8 + kAnswered);
        if (known) {
            m_link.m_pendingCommand = 0;
            m_retriesLeft = 0;
        }
        switch (pending) {
            case 8 + kAnswered:
                status = LoadText(131);
                break;
            case 1 + kAnswered:
                status = LoadText(3);
                r.m_shownCount = 0;
                r.m_rxCounter = 0;
                g_serialPresent = 1;
                if (r.m_kind == 3 || r.m_kind == 4)
                    m_link.SendDescriptionRead();
                else
                    m_scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                break;
            case 4 + kAnswered:
                m_window.RefreshSummary();
                m_scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                break;
            case 7 + kAnswered:
            case 6 + kAnswered:
                m_scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                break;
            case 5 + kAnswered:
                if (!m_link.m_descriptionToWrite.isEmpty()) {
                    const std::vector<std::uint8_t> record =
                        BuildDescriptionRecord(m_link.m_descriptionToWrite);
                    m_link.SendDescriptionWrite(record.data(), kDescriptionRecordLength);
                }
                break;
            default:
                break;
        }
        if (!status.isEmpty()) {
            m_window.SetStatusText(status);
            m_window.SetProgress(0);
        }
    }
    if (m_retriesLeft <= 0) m_scheduler.KillTimer(kTimerSerialCommand);
}

void CSessionController::StopSerialDownload() {
    m_scheduler.KillTimer(kTimerSerialDownload);
    m_scheduler.KillTimer(kTimerSerialCommand);
    m_scheduler.KillTimer(kTimerReRequest);
    m_busy = false;
    m_link.m_pendingCommand = 0;
    m_link.m_downloadMode = 0;
    m_window.SetStatusText(LoadText(141));
    m_scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
    m_window.EnableControl(kCtlCalibrate, false);
    m_window.EnableControl(kCtlDownload, true);
    m_window.EnableControl(kCtlPrint, true);
}

void CSessionController::SerialDownloadWatchdog() {
    CRecording& r = m_recording;
    if (!g_serialPresent || m_link.m_downloadMode != 2) {
        StopSerialDownload();
        m_link.g_rxLength = 0;
        ClearReceive();
        return;
    }
    m_scheduler.Post(WM_LOGGER_PROGRESS, 0, -1);
    --m_watchdog;
    if (r.m_shownCount >= r.m_count) {
        m_scheduler.KillTimer(kTimerSerialCommand);
        m_scheduler.KillTimer(kTimerSerialDownload);
        r.m_shownCount = r.m_count;
        r.Evaluate();
        r.m_rxCounter = 0;
        r.ComputeTimes();
        m_window.RepaintBattery();
        m_window.RefreshPages();
        m_busy = false;
        m_link.m_pendingCommand = 0;
        m_link.m_downloadMode = 0;
        m_window.EnableControl(kCtlDownload, true);
        m_window.EnableControl(kCtlPrint, true);
        m_scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
        m_window.SetStatusText(LoadText(28));
        m_scheduler.SetTimer(kTimerSerialIdlePoll, 1500);
    } else if (r.m_rxCounter > 17000) {
        // Four requests to go on, 200, 300 and 400 ms apart.
        m_reRequestsLeft = 4;
        ReRequestStep();
        m_watchdog = 1;
        r.m_rxCounter = 0;
    }
    if (m_watchdog < 1) {
        m_watchdog = 6;
        const int retries = --m_link.m_downloadRetries;
        if (retries >= 0 && retries < 4) {
            m_link.g_rxLength = 0;
            ClearReceive();
            if (m_link.m_pendingCommand == 1) {
                m_link.SendSummaryRequest(0);
            } else if ((m_link.m_pendingCommand & 0x02) && r.m_shownCount < r.m_count) {
                // Resume a little before the last good position.
                const int position = r.m_shownCount * BytesPerReading(r.m_kind);
                m_link.SendDataRequest(unsigned(position > 64 ? position - 64 : 0), 0xFF);
            }
        } else if (retries < 0) {
            StopSerialDownload();
            m_scheduler.SetTimer(kTimerSerialIdlePoll, 1500);
        }
    }
}

void CSessionController::ReRequestStep() {
    m_scheduler.KillTimer(kTimerReRequest);
    if (m_reRequestsLeft <= 0) return;
    m_link.SendDataRequest(0, 32);
    --m_reRequestsLeft;
    static constexpr int kGaps[] = {200, 300, 400};
    if (m_reRequestsLeft > 0) m_scheduler.SetTimer(kTimerReRequest, kGaps[3 - m_reRequestsLeft]);
}

void CSessionController::SerialIdlePoll() {
    m_scheduler.KillTimer(kTimerSerialIdlePoll);
    if (g_serialPresent && m_link.m_downloadMode != 2 && m_link.m_pendingCommand == 0 && !m_busy) {
        m_scheduler.SetTimer(kTimerSerialIdlePoll, 4500);
        m_link.SendStatusPoll();
    }
}

void CSessionController::OnPortLost() {
    m_window.EnableControl(kCtlCalibrate, false);
    m_window.EnableControl(kCtlDownload, true);
    m_window.EnableControl(kCtlPrint, true);
    m_window.SetStatusText(m_link.m_linkLostText);
}

void CSessionController::OnClockRead() {
    CRecording& r = m_recording;
    if (r.m_loggerClock != 0) {
        LocalFields f;
        BreakDownLocalTime(r.m_loggerClock, f);
        const QString text = QString::asprintf("%d-%d-%d %.2d:%.2d:%.2d", f.year, f.month, f.day,
                                               f.hour, f.minute, f.second) +
                             QString(20, QLatin1Char(' '));
        m_window.SetControlText(kCtlLoggerClock, text);
        m_window.ShowControl(kCtlLoggerClock, true);
        if (r.m_present & kPresentLoggerClock) {
            r.m_present &= ~kPresentLoggerClock;
            m_window.ShowControl(kCtlLoggerState, true);
            m_window.SetControlText(kCtlLoggerState, LoadText(r.m_runState == 1   ? 77
                                                              : r.m_runState == 2 ? 78
                                                                                  : 76));
        }
    } else {
        m_window.ShowControl(kCtlLoggerClock, false);
        m_window.ShowControl(kCtlLoggerState, false);
    }
    if (r.m_kind == 3 || r.m_kind == 4) m_window.RepaintBattery();
}
