/*
 * Drives a USB logger on the window's thread. Each device operation runs on the logger's thread
 * through link.UsbAsync, and its result comes back to a callback here. On arrival, OnChanged opens
 * the logger and reads its summary and description, and Connected decodes them into the recording
 * and sets the buttons. Download reads the summary again; then a 50 ms step timer reads one block
 * at a time, and BlockArrived stores it and re-arms the step until every reading is in.
 * m_blockInFlight and m_pollInFlight keep at most one block read and one status poll outstanding.
 * A 5 s poll refreshes battery and run state for kinds with a battery gauge.
 */
#include "session/usb_session.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/decoding.h"
#include "link/records.h"
#include "link/wire.h"
#include "platform/codepage.h"
#include "platform/log.h"
#include "session/access_problem.h"
#include "session/calibration.h"
#include "texts/texts.h"

// What the logger's thread brings back from opening a logger and reading its summary (twice
// when the kind is not known yet: the first read learns it from the identity) and description.
struct UsbSummaryRead {
    // Becomes kInUse when the driver names a node another program holds; otherwise it is whatever
    // Open returned.
    Status opened;
    std::string deniedNode;  // when opening was refused to this user
    std::string inUseNode;   // when another program holds the logger
    // One slot per summary read; only the first `reads` slots are filled.
    std::array<Status, 2> read;
    std::array<std::array<std::uint8_t, CUsbPort::kReplySize>, 2> reply{};
    int reads = 0;
    bool descriptionTried = false;
    Status description;
    std::array<std::uint8_t, 60> text{};
};

struct UsbBlockRead {
    Status read;
    int n = 0;
    float values[wire::kUsbBlockBytes / 2] = {};
};

namespace {

enum class DescriptionWanted { kOnArrival, kOnDownload };

// The kind a summary reply names, as the link will decode it; before the reply, the kind known.
int KindOfReply(const Status& read, const std::uint8_t* reply, int before) {
    // A failed read keeps the kind known before. Otherwise the kind comes from 11 Latin-1
    // characters starting at byte 7 of the reply.
    if (!read) return before;
    return KindFromIdentity(QString::fromLatin1(reinterpret_cast<const char*>(reply + 7), 11));
}

UsbSummaryRead ReadSummaryOnDevice(CUsbPort& port, int stop, int kind, bool learnKind,
                                   DescriptionWanted wanted) {
    UsbSummaryRead r;
    r.opened = port.Open();
    // When opening fails, no summary is read and reads stays 0; the in-use node takes precedence
    // over the refusal for the status.
    if (!r.opened) {
        r.deniedNode = port.Driver().AccessDeniedNode(port.Index());
        r.inUseNode = port.Driver().InUseNode(port.Index());
        if (!r.inUseNode.empty()) r.opened = Status(StatusCode::kInUse);
        return r;
    }
    // When learning the kind, there are two reads: the first starts from the given kind (kKindNone
    // on arrival), and the second uses the kind the first reply's identity named.
    for (int i = 0; i < (learnKind ? 2 : 1); ++i) {
        r.read[i] = port.ReadSummary(stop, kind);
        std::memcpy(r.reply[i].data(), port.Reply(), CUsbPort::kReplySize);
        kind = KindOfReply(r.read[i], r.reply[i].data(), kind);
        r.reads = i + 1;
    }
    const LoggerKindInfo& info = KindInfo(kind);
    // On arrival, the description is read for kinds with a battery gauge that keep one, whether or
    // not the summary came. At a download, the last summary read must have succeeded too.
    const bool want = wanted == DescriptionWanted::kOnArrival
                          ? info.batteryGauge && info.keepsDescription
                          : r.read[r.reads - 1].ok() && info.keepsDescription;
    if (want) {
        r.descriptionTried = true;
        r.description = port.ReadDescription(r.text.data(), wire::kDescriptionLength);
    }
    return r;
}

// Marked present, so the pages show the description read last (at a download too).
void TakeDescription(CRecording& r, const UsbSummaryRead& read) {
    // When nothing was tried or the read failed, the recording's description is left as it was.
    if (!read.descriptionTried) return;
    if (!read.description) {
        qCDebug(lcSession) << "USB description not read:" << read.description.Describe();
        return;
    }
    // All 60 bytes are converted from code page 936.
    r.m_description = FromCodePage936(reinterpret_cast<const char*>(read.text.data()), 60);
    r.m_present |= kPresentDescription;
    r.m_descriptionRead = true;
}

}  // namespace

void CUsbSession::Forget() {
    // The flags are cleared along with CancelUsb, so the next step or poll may start a read of its
    // own.
    m_s.link.CancelUsb();
    m_blockInFlight = false;
    m_pollInFlight = false;
}

void CUsbSession::OnChanged() {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    // The only case ignored: a download runs and USB is still present. Every other change resets
    // configuration, calibration and battery first.
    if (m_s.busy && link.Presence().m_usbPresent) {
        // Read anew while a download runs (another logger came or went): the download goes on
        // with the logger it began with.
        qCDebug(lcSession) << "USB change during a download: the download goes on";
        return;
    }
    m_s.AllowConfiguration(false);
    m_s.window.EnableControl(kCtlCalibrate, false);
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    m_s.window.RepaintBattery();
    Forget();
    // The logger is gone. A running download keeps what arrived through KeepPartialDownload;
    // otherwise the buttons come back. Either way the status poll stops and kLoggerLeft is told at
    // most once.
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
        m_s.scheduler.KillTimer(kTimerUsbStatusPoll);
        m_s.AnnounceLeft();
        return;
    }
    r.m_dataState = 0;
    link.UsbAsync<UsbSummaryRead>(
        [](CUsbPort& port) {
            // Stop 0 and an unknown kind; two reads, so the kind is learned on the device.
            return ReadSummaryOnDevice(port, 0, kKindNone, true, DescriptionWanted::kOnArrival);
        },
        [this](UsbSummaryRead read) { Connected(read); });
}

void CUsbSession::Connected(const UsbSummaryRead& read) {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    // The status line names the refused node first, else the node in use. Presence is cleared, so
    // Download does nothing until the logger arrives again.
    if (!read.opened) {
        qCDebug(lcSession) << "USB logger arrived but cannot be opened:" << read.opened.Describe();
        if (!read.deniedNode.empty() || !read.inUseNode.empty()) {
            const bool denied = !read.deniedNode.empty();
            const QString node = QString::fromStdString(denied ? read.deniedNode : read.inUseNode);
            const QString text = denied ? UsbAccessProblem(node) : UsbInUseProblem(node);
            m_s.window.SetStatusText(text);
            m_s.EmitAccessProblem(node, text);
        }
        r.m_kind = 0;
        r.m_descriptionRead = false;
        link.MarkClosed();
        // Nothing to download from until it comes again.
        link.Presence().m_usbPresent = 0;
        m_s.EmitCommandEnded(LoggerCommandKind::kConnect, CommandOutcome::kFailed, read.opened);
        return;
    }
    r.m_kind = 0;
    r.m_descriptionRead = false;
    r.m_loggerLimits.reset();
    r.m_present = 0;
    Status decoded;
    // Each reply that came is decoded in turn; decoded ends as the status of the last read.
    for (int i = 0; i < read.reads; ++i) {
        // A reply that did not come leaves the recording as the read before left it.
        decoded = read.read[i] ? link.TakeSummaryReply(read.reply[i].data()) : read.read[i];
    }
    if (!decoded) qCDebug(lcSession) << "USB summary not read:" << decoded.Describe();
    r.SetDefaultDescription();
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    qCDebug(lcSession) << "USB logger" << r.m_id << "of kind" << r.m_kind << "holds" << r.m_count
                       << "readings";
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    // Kinds with a battery gauge get configuration as configurableUsb says, their description, and
    // a first status poll in 1 s. For other kinds, Calibrate goes on only for a running logger
    // whose model has the button and no reason to turn it off.
    if (kind.batteryGauge) {
        m_s.AllowConfiguration(kind.configurableUsb);
        TakeDescription(r, read);
        m_s.scheduler.SetTimer(kTimerUsbStatusPoll, 1000);
    } else {
        m_s.AllowConfiguration(false);
        // A model that takes no clock record gets no button that would do nothing.
        if (kind.calibrationButton && !r.m_stopped &&
            CalibrationOffReason(r.m_kind, r.m_id, true) == CalibrationOff::kNoReason)
            m_s.window.EnableControl(kCtlCalibrate, true);
    }
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    // A download running keeps Download off.
    if (!m_s.busy) m_s.window.EnableControl(kCtlDownload, true);
    m_s.window.RepaintBattery();
    m_s.window.RefreshPages();
    // No kind known means connecting failed: the reason is the decoding's failure, or kBadData
    // when the summary decoded but named no kind. Otherwise the summary is ready, unless a
    // download runs.
    if (r.m_kind == kKindNone) {
        m_s.EmitCommandEnded(LoggerCommandKind::kConnect, CommandOutcome::kFailed,
                             decoded ? Status(StatusCode::kBadData) : decoded);
    } else if (!m_s.busy) {
        m_s.Emit(SessionEventType::kSummaryReady);
    }
}

void CUsbSession::OnDownload() {
    CRecording& r = m_s.recording;
    if (m_s.busy) return;
    // stop is 1 for kinds whose info sets downloadStops, and is passed on to ReadSummary.
    const int stop = KindInfo(r.m_kind).downloadStops ? 1 : 0;
    m_downloading = true;
    // busy is set before the asynchronous read, so a second Download returns at once and a USB
    // change during it is ignored.
    m_s.busy = true;
    m_failedAttempts = 0;
    m_s.DisableButtonsForDownload();
    Forget();
    // Copied for the lambda, which runs on the logger's thread.
    const int kind = r.m_kind;
    m_s.link.UsbAsync<UsbSummaryRead>(
        [stop, kind](CUsbPort& port) {
            return ReadSummaryOnDevice(port, stop, kind, false, DescriptionWanted::kOnDownload);
        },
        [this](UsbSummaryRead read) { DownloadStarted(read); });
}

void CUsbSession::DownloadStarted(const UsbSummaryRead& read) {
    CRecording& r = m_s.recording;
    // A logger that cannot be opened ends the download as failed with 0 of 0. No command is
    // reported.
    if (!read.opened) {
        // Nothing to download from: as if Download had not been pressed.
        qCDebug(lcSession) << "Download: USB logger cannot be opened:" << read.opened.Describe();
        m_s.busy = false;
        m_downloading = false;
        m_s.RestoreButtonsAfterDownload();
        m_s.EmitDownloadEnded(DownloadOutcome::kFailed, 0, 0, read.opened);
        return;
    }
    m_s.window.SetStatusText(LoadText(25));
    const Status summary = read.read[0];
    // Only the first slot is used: without learning the kind, one read is made.
    const Status decoded = summary ? m_s.link.TakeSummaryReply(read.reply[0].data()) : summary;
    if (!decoded) {
        qCDebug(lcSession) << "Download: USB summary not read:" << decoded.Describe();
        m_s.busy = false;
        m_downloading = false;
        m_s.RestoreButtonsAfterDownload();
        m_s.window.SetStatusText(LoadText(27));
        m_s.EmitCommandEnded(LoggerCommandKind::kDownloadStart, CommandOutcome::kFailed, decoded);
        m_s.EmitDownloadEnded(DownloadOutcome::kFailed, 0, 0, decoded);
        return;
    }
    if (read.descriptionTried) {
        // The flag is reset first, so a failed description read leaves it false.
        r.m_descriptionRead = false;
        TakeDescription(r, read);
    }
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    r.m_receivedCount = 0;
    // The remaining count starts at the count from the summary just decoded.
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
    // One-shot: killed on each tick and re-armed by BlockArrived. It does nothing once the
    // download ended or while a block is still outstanding.
    m_s.scheduler.KillTimer(kTimerUsbDownloadStep);
    if (!m_s.busy || m_blockInFlight) return;
    CRecording& r = m_s.recording;
    const int bytes = BytesPerReading(r.m_kind);
    // Limited both by what remains and by what one block holds. For example, 3 readings remaining
    // with room for more gives n = 3, and 260 readings received at 4 bytes each puts the address
    // at 1040.
    const int n = std::clamp(r.m_remainingCount, 0, wire::kUsbBlockBytes / bytes);
    const unsigned address = unsigned(r.m_receivedCount * bytes);
    m_blockInFlight = true;
    m_s.link.UsbAsync<UsbBlockRead>(
        [address, n, bytes](CUsbPort& port) {
            UsbBlockRead block;
            block.n = n;
            block.read = port.ReadBlock(address, n * bytes, block.values);
            return block;
        },
        [this](UsbBlockRead block) { BlockArrived(block); });
}

void CUsbSession::BlockArrived(const UsbBlockRead& block) {
    // Cleared before anything else, even when the download has ended, so a later step is not held
    // back.
    m_blockInFlight = false;
    if (!m_s.busy) return;
    CRecording& r = m_s.recording;
    if (!block.read) {
        // A failed block is retried at the next step until kBlockAttempts failures in a row; each
        // good block resets the count.
        if (++m_failedAttempts < kBlockAttempts) {
            // Tried again at the next step.
            m_s.scheduler.SetTimer(kTimerUsbDownloadStep, 50);
            return;
        }
        qCDebug(lcSession) << "USB block at reading" << r.m_receivedCount << "failed"
                           << kBlockAttempts << "times:" << block.read.Describe();
        m_downloading = false;
        m_s.FailDownload(block.read);
        return;
    }
    m_failedAttempts = 0;
    const bool pairs = KindInfo(r.m_kind).humidity;
    const int n = block.n;
    // Readings are stored only while m_downloading is set, and indexes from kMaxReadings on are
    // dropped. The received count still advances.
    if (m_downloading) {
        r.m_dataState |= kDataReadings;
        for (int i = 0; i < n; ++i) {
            const int at = r.m_receivedCount + i;
            if (at >= kMaxReadings) break;
            // For humidity kinds the values alternate, temperature then humidity, so each reading
            // takes two.
            if (pairs) {
                r.m_temps[at] = block.values[2 * i];
                r.m_humis[at] = block.values[2 * i + 1];
            } else {
                r.m_temps[at] = block.values[i];
            }
        }
    }
    r.m_receivedCount += n;
    r.m_remainingCount = r.m_count - r.m_receivedCount;
    if (m_downloading) {
        r.m_shownCount += n;
        r.m_rxCounter += n;
        // lParam -1 makes OnProgress set the bar from shown/count and emit the progress.
        m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, -1);
    }
    // Complete once the shown count reaches the count; otherwise the next block follows in 50 ms.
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
    m_downloading = false;
    m_s.RestoreButtonsAfterDownload();
    // lParam 0 puts the progress bar back to 0.
    m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
    m_s.window.SetStatusText(LoadText(28));
    m_s.scheduler.KillTimer(kTimerUsbDownloadStep);
    m_s.EmitDownloadEnded(DownloadOutcome::kComplete, r.m_count, r.m_count);
}

void CUsbSession::StatusPoll() {
    CRecording& r = m_s.recording;
    // Polls only while USB is present and the kind has a battery gauge. A running download or an
    // outstanding poll skips the read, but the timer is re-armed at 5 s either way.
    if (m_s.link.Presence().m_usbPresent && KindInfo(r.m_kind).batteryGauge) {
        if (!m_s.busy && !m_pollInFlight) {
            m_pollInFlight = true;
            struct Polled {
                Status read;
                int runState = 0;
                int battery = 0;
            };
            m_s.link.UsbAsync<Polled>(
                [](CUsbPort& port) {
                    Polled p;
                    p.read = port.ReadStatus(p.runState, p.battery);
                    return p;
                },
                [this](Polled p) {
                    m_pollInFlight = false;
                    // A failed status read keeps the previous run state and battery level.
                    if (p.read) {
                        m_s.recording.m_runState = p.runState;
                        m_s.recording.m_batteryLevel = p.battery;
                    }
                    m_s.window.RepaintBattery();
                });
        }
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
    // When no clock record can be built, nothing is written and no event is told.
    if (!record) return;
    m_s.link.UsbAsync<Status>(
        [record = *record](CUsbPort& port) {
            return port.WriteSettings(record.data(), int(record.size()));
        },
        [this](Status written) {
            if (written) {
                // After the clock is written, the posted USB change makes OnChanged open and read
                // the logger anew.
                m_s.scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
                m_s.window.SetStatusText(LoadText(131));
                m_s.EmitCommandEnded(LoggerCommandKind::kSetClock, CommandOutcome::kDone);
            } else {
                qCDebug(lcSession) << "USB clock not set:" << written.Describe();
                m_s.window.SetStatusText(LoadText(132));
                m_s.EmitCommandEnded(LoggerCommandKind::kSetClock, CommandOutcome::kFailed,
                                     written);
            }
        });
}
