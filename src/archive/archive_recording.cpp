/*
 * Fills a CRecording from one stretch of archived readings so it can be shown like a recording
 * read from a file. StretchIntoRecording clamps the stretch to the readings vector, copies at most
 * kMaxReadings of them, takes the alarm limits from the download of the stretch's first reading
 * through the DownloadTable, and then runs the recording's own statistics, time and evaluation
 * steps.
 */
#include "archive/archive_recording.h"

#include <algorithm>

#include "recording/logger_kind.h"
#include "recording/recording.h"

namespace {

QString TimeText(time64 t) {
    LocalFields f;
    // A time that cannot be broken into local fields shows as an empty text.
    return BreakDownLocalTime(t, f) ? DateTimeText(f) : QString();
}

}  // namespace

bool StretchIntoRecording(CRecording& r, const ArchivedLogger& logger,
                          const std::vector<HistoryReading>& readings,
                          const HistoryStretch& stretch, const DownloadTable& downloads) {
    // Clamping keeps begin <= end <= readings.size(): a stretch of 5 to 900 over 300 readings
    // becomes 5 to 300, so held is 295.
    const size_t end = std::min(stretch.end, readings.size());
    const size_t begin = std::min(stretch.begin, end);
    const size_t held = end - begin;
    const int n = int(std::min(held, size_t(kMaxReadings)));
    const LoggerKindInfo& kind = KindInfo(logger.kind);

    r.m_id = logger.identity;
    r.m_kind = logger.kind;
    r.m_present = kPresentId | kPresentStart | kPresentStop | kPresentInterval | kPresentCount |
                  kPresentDescription;
    // An empty stretch gives a start and a stop of 0.
    r.m_startTime = n > 0 ? readings[begin].reading.time : 0;
    r.m_stopTime = n > 0 ? readings[begin + size_t(n) - 1].reading.time : 0;
    r.m_startText = TimeText(r.m_startTime);
    r.m_stopText = TimeText(r.m_stopTime);
    r.m_interval = stretch.interval;
    r.m_intervalText = SpanText(r.m_interval);
    r.m_count = r.m_shownCount = n;
    r.m_countText = QString::number(n);

    ArchiveLimits limits;
    // With no readings the limits keep their defaults.
    if (n > 0) limits = downloads.Of(readings[begin]).limits;
    r.m_tempAlarmOn = r.m_humiAlarmOn = false;
    r.m_tempUpper = r.m_tempLower = r.m_humiUpper = r.m_humiLower = 0;
    if (kind.alarmLimits) {
        r.m_tempAlarmOn = limits.tempOn;
        r.m_tempUpper = limits.tempUpper;
        r.m_tempLower = limits.tempLower;
        r.m_present |= kPresentTempUpper | kPresentTempLower;
    }
    if (kind.humidity) {
        r.m_humiAlarmOn = limits.humiOn;
        r.m_humiUpper = limits.humiUpper;
        r.m_humiLower = limits.humiLower;
        r.m_present |= kPresentHumiUpper | kPresentHumiLower;
    }

    for (int i = 0; i < n; ++i) {
        const StoredReading& s = readings[begin + size_t(i)].reading;
        r.m_temps[i] = s.temp;
        // Kinds without humidity get kMissingReading, whatever the stored value holds.
        r.m_humis[i] = kind.humidity ? s.humi : kMissingReading;
    }
    r.m_dataState = kDataReadings;

    r.m_description = logger.description;
    if (r.m_description.trimmed().isEmpty()) r.SetDefaultDescription();

    // Nothing of the logger attached now belongs to a recording from the archive.
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    r.m_descriptionRead = false;
    r.m_loggerLimits.reset();

    r.TakeStatisticsOfReadings();
    r.ComputeTimes();
    r.Evaluate();
    // True only when the kMaxReadings cap dropped readings from the end of the stretch.
    return held > size_t(n);
}
