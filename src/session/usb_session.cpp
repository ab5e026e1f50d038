#include "session/usb_session.h"

#include <algorithm>

#include "link/decoding.h"
#include "link/records.h"
#include "link/wire.h"
#include "platform/codepage.h"
#include "platform/log.h"
#include "session/access_problem.h"
#include "session/session_controller.h"
#include "texts/texts.h"

void CUsbSession::ProbeDevices() {
    Ch375Driver& usb = m_s.link.UsbDriver();
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        if (usb.OpenDevice(index) != kCh375InvalidHandle) {
            usb.CloseDevice(index);
            m_s.link.SetUsbIndex(index);
            m_front.RegisterUsbNotify(index);
        }
    }
}

void CUsbSession::ReadDescriptionInto(CRecording& r, bool markPresent) {
    std::uint8_t description[60] = {};
    const Status read = m_s.link.ReadDescription(description, wire::kDescriptionLength);
    if (!read) {
        qCDebug(lcSession) << "USB description not read:" << read.Describe();
        return;
    }
    r.m_description = FromCodePage936(reinterpret_cast<const char*>(description), 60);
    if (markPresent) r.m_present |= kPresentDescription;
    r.m_descriptionRead = true;
}

void CUsbSession::OnChanged() {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    m_s.AllowConfiguration(false);
    m_s.window.EnableControl(kCtlCalibrate, false);
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    m_s.window.RepaintBattery();
    if (!link.Presence().m_usbPresent) {
        // The logger has gone; the recording in memory stays, with what a download under way
        // had received.
        link.MarkClosed();
        r.m_descriptionRead = false;
        if (m_s.busy) {
            m_s.scheduler.KillTimer(kTimerUsbDownloadStep);
            m_downloading = false;
            m_s.KeepPartialDownload();
        } else {
            m_s.EnableAfterDownload();
        }
        m_s.window.LoggerGone();
        return;
    }
    r.m_dataState = 0;
    ProbeDevices();
    if (const Status opened = link.OpenUsb(); !opened) {
        qCDebug(lcSession) << "USB logger arrived but cannot be opened:" << opened.Describe();
        if (const QString denied = UsbAccessProblem(link.UsbDriver()); !denied.isEmpty())
            m_s.window.SetStatusText(denied);
        r.m_kind = 0;
        r.m_descriptionRead = false;
        link.MarkClosed();
        return;
    }
    r.m_kind = 0;
    r.m_descriptionRead = false;
    r.m_present = 0;
    // The first read learns the kind from the identity, the second reads that kind's summary.
    link.ReadSummary(0);
    if (const Status read = link.ReadSummary(0); !read)
        qCDebug(lcSession) << "USB summary not read:" << read.Describe();
    r.SetDefaultDescription();
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    qCDebug(lcSession) << "USB logger" << r.m_id << "of kind" << r.m_kind << "holds" << r.m_count
                       << "readings";
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    if (kind.batteryGauge) {
        m_s.AllowConfiguration(kind.configurableUsb);
        if (kind.keepsDescription) ReadDescriptionInto(r, true);
        m_s.scheduler.SetTimer(kTimerUsbStatusPoll, 1000);
    } else {
        m_s.AllowConfiguration(false);
        if (kind.calibrationButton && !r.m_stopped) m_s.window.EnableControl(kCtlCalibrate, true);
    }
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    if (!m_s.busy) m_s.window.EnableControl(kCtlDownload, true);
    m_s.window.RepaintBattery();
    m_s.window.RefreshPages();
    if (r.m_kind != kKindNone && !m_s.busy) m_s.window.LoggerReady();
}

void CUsbSession::OnDownload() {
    CRecording& r = m_s.recording;
    if (const Status opened = m_s.link.OpenUsb(); !opened) {
        qCDebug(lcSession) << "Download: USB logger cannot be opened:" << opened.Describe();
        return;
    }
    const int stop = KindInfo(r.m_kind).downloadStops ? 1 : 0;
    m_downloading = true;
    m_s.busy = true;
    m_s.DisableButtonsForDownload();
    m_s.window.SetStatusText(LoadText(25));
    if (const Status read = m_s.link.ReadSummary(stop); !read) {
        qCDebug(lcSession) << "Download: USB summary not read:" << read.Describe();
        m_s.busy = false;
        m_downloading = false;
        m_s.RestoreButtonsAfterDownload();
        m_s.window.SetStatusText(LoadText(27));
        return;
    }
    if (KindInfo(r.m_kind).keepsDescription) {
        r.m_descriptionRead = false;
        ReadDescriptionInto(r, false);
    }
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    r.m_receivedCount = 0;
    r.m_remainingCount = r.m_count;
    m_s.scheduler.SetTimer(kTimerUsbDownloadStep, 50);
    m_s.window.SetStatusText(LoadText(26));
}

void CUsbSession::OnTimer(int id) {
    if (id == kTimerUsbDownloadStep)
        DownloadStep();
    else if (id == kTimerUsbStatusPoll)
        StatusPoll();
}

void CUsbSession::DownloadStep() {
    m_s.scheduler.KillTimer(kTimerUsbDownloadStep);
    if (!m_s.busy) return;
    CRecording& r = m_s.recording;
    const int bytes = BytesPerReading(r.m_kind);
    const bool pairs = KindInfo(r.m_kind).humidity;
    const int n = std::clamp(r.m_remainingCount, 0, wire::kUsbBlockBytes / bytes);
    float values[wire::kUsbBlockBytes / 2];
    Status read(StatusCode::kNoDevice);
    for (int attempt = 0; attempt < 5 && !read; ++attempt)
        read = m_s.link.ReadBlock(unsigned(r.m_receivedCount * bytes), n * bytes, values);
    if (!read) {
        qCDebug(lcSession) << "USB block at reading" << r.m_receivedCount
                           << "failed five times:" << read.Describe();
        m_downloading = false;
        DownloadFailed();
        return;
    }
    if (m_downloading) {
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
    if (m_downloading) {
        r.m_shownCount += n;
        r.m_rxCounter += n;
        m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, -1);
    }
    if (m_downloading && r.m_shownCount >= r.m_count)
        DownloadComplete();
    else
        m_s.scheduler.SetTimer(kTimerUsbDownloadStep, 50);
}

void CUsbSession::DownloadComplete() {
    CRecording& r = m_s.recording;
    qCDebug(lcSession) << "USB download of" << r.m_count << "readings complete";
    r.ComputeTimes();
    r.m_shownCount = r.m_count;
    r.Evaluate();
    m_s.window.RepaintBattery();
    m_s.window.RefreshPages();
    m_s.busy = false;
    m_s.RestoreButtonsAfterDownload();
    m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
    m_s.window.SetStatusText(LoadText(28));
    m_s.scheduler.KillTimer(kTimerUsbDownloadStep);
    if (r.m_count > 0) m_s.window.DownloadEnded(false);
}

void CUsbSession::DownloadFailed() {
    // The readings stored so far stay.
    m_s.busy = false;
    m_downloading = false;
    m_s.window.SetStatusText(LoadText(141));
    m_s.window.SetProgress(0);
    m_s.RestoreButtonsAfterDownload();
}

void CUsbSession::StatusPoll() {
    CRecording& r = m_s.recording;
    if (m_s.link.Presence().m_usbPresent && KindInfo(r.m_kind).batteryGauge) {
        if (!m_s.busy) m_s.link.ReadStatus(r.m_runState, r.m_batteryLevel);
        m_s.scheduler.KillTimer(kTimerUsbStatusPoll);
        m_s.scheduler.SetTimer(kTimerUsbStatusPoll, 5000);
    } else {
        r.m_batteryLevel = 0;
        r.m_statusValid = false;
        m_s.scheduler.KillTimer(kTimerUsbStatusPoll);
    }
    m_s.window.RepaintBattery();
}

void CUsbSession::OnCalibrateTime(time64 now) {
    const auto record = BuildUsbClockRecord(m_s.recording.m_id, now);
    if (!record) return;
    if (const Status written = m_s.link.WriteSettings(record->data(), int(record->size()));
        written) {
        m_s.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
        m_s.window.SetStatusText(LoadText(131));
    } else {
        qCDebug(lcSession) << "USB clock not set:" << written.Describe();
        m_s.window.SetStatusText(LoadText(132));
    }
}
