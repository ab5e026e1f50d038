/*
 * Turns the window's buttons off and back on around a download, and ends a download that cannot
 * finish, either keeping the readings received as a shorter recording or dropping them. Both ends
 * clear busy before the buttons come back, so Start Setting returns through
 * RestoreButtonsAfterDownload whenever configAllowed is set. Each end then tells the window the
 * outcome through EmitDownloadEnded.
 */
#include "session/session_shared.h"

#include <algorithm>

#include "link/decoding.h"
#include "platform/log.h"
#include "recording/local_time.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

void SessionShared::DisableButtonsForDownload() {
    for (const int id : {kCtlDownload, kCtlPrint, kCtlStartSetting, kCtlOpen, kCtlSave})
        window.EnableControl(id, false);
}

void SessionShared::EnableAfterDownload() {
    // Download comes back only while the link reports a logger present, so after the logger went
    // it stays off.
    window.EnableControl(kCtlDownload, link.Presence().Any());
    for (const int id : {kCtlPrint, kCtlOpen, kCtlSave}) window.EnableControl(id, true);
}

void SessionShared::RestoreButtonsAfterDownload() {
    EnableAfterDownload();
    if (configAllowed) window.EnableControl(kCtlStartSetting, true);
}

void SessionShared::KeepPartialDownload() {
    CRecording& r = recording;
    busy = false;
    const int expected = r.m_count;
    // Kept between 0 and the expected count: 250 shown of 200 expected gives 200, and a negative
    // expected count gives 0.
    const int received = std::clamp(r.m_shownCount, 0, std::max(expected, 0));
    qCDebug(lcSession) << "logger gone with" << received << "of" << expected << "readings";
    if (received > 0) {
        // A recording of what arrived: saved, it holds exactly these readings.
        r.m_count = received;
        // For example, 120 of 500 readings arrived: count, shown count and count text become 120,
        // and the stop time is taken from m_times[119].
        r.m_shownCount = received;
        r.m_countText = QString::number(received);
        r.ComputeTimes();
        // The summary describes what arrived, as the list, chart and analysis do: its last
        // reading's time and the figures of its readings.
        r.m_stopTime = r.m_times[received - 1];
        LocalFields stop;
        // The stop text changes only when the stop time breaks down into local fields; otherwise
        // the earlier text stays.
        if (BreakDownLocalTime(r.m_stopTime, stop)) r.m_stopText = DownloadTimeText(stop);
        r.TakeStatisticsOfReadings();
        r.Evaluate();
        window.RefreshPages();
        window.SetStatusText(LoadOwnText(OwnText::kDownloadIncomplete).arg(received).arg(expected));
    } else {
        window.SetStatusText(LoadText(141));
    }
    window.SetProgress(0);
    window.RepaintBattery();
    RestoreButtonsAfterDownload();
    // With nothing received, the download is reported as failed with kNoDevice, and the status
    // line is the same text FailDownload shows.
    if (received > 0)
        EmitDownloadEnded(DownloadOutcome::kPartial, received, expected);
    else
        EmitDownloadEnded(DownloadOutcome::kFailed, 0, expected, Status(StatusCode::kNoDevice));
}

void SessionShared::FailDownload(Status reason) {
    // Read before anything else changes; it is reported as received although it is not kept as a
    // recording.
    const int received = recording.m_shownCount;
    busy = false;
    window.SetStatusText(LoadText(141));
    window.SetProgress(0);
    RestoreButtonsAfterDownload();
    EmitDownloadEnded(DownloadOutcome::kFailed, received, recording.m_count, reason);
}
