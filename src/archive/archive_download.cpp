/*
 * Turns a whole recording file into an ArchiveDownload. The file is parsed into a temporary
 * CRecording, its header facts and limits are copied over, and each analysed reading is given its
 * instant and its flags against those limits. The other functions are checks and a digest that the
 * archive applies to a download.
 */
#include "archive/archive_download.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <memory>

#include "archive/archive_location.h"
#include "recording/alarm_rule.h"
#include "recording/analysis.h"
#include "recording/recording_file.h"

// Temperature is always checked, humidity only for a kind that records it, so a temperature-only
// logger never gets a humidity flag, not even a missing one. Per quantity, missing and a side
// exclude each other.
std::uint8_t ReadingFlags(float temp, float humi, bool humidity, const ArchiveLimits& limits) {
    std::uint8_t flags = 0;
    if (!ReadingValid(temp)) {
        flags |= kFlagTempMissing;
    } else {
        switch (SideOfLimits(temp, limits.tempOn, limits.tempLower, limits.tempUpper)) {
            case LimitSide::kAbove:
                flags |= kFlagTempAbove;
                break;
            case LimitSide::kBelow:
                flags |= kFlagTempBelow;
                break;
            case LimitSide::kInRange:
                break;
        }
    }
    if (!humidity) return flags;
    if (!ReadingValid(humi)) {
        flags |= kFlagHumiMissing;
    } else {
        switch (SideOfLimits(humi, limits.humiOn, limits.humiLower, limits.humiUpper)) {
            case LimitSide::kAbove:
                flags |= kFlagHumiAbove;
                break;
            case LimitSide::kBelow:
                flags |= kFlagHumiBelow;
                break;
            case LimitSide::kInRange:
                break;
        }
    }
    return flags;
}

ArchiveResult ArchivableTexts(const ArchiveDownload& download) {
    // The identity is checked first, so a download with NUL in both texts gets kNulInIdentity.
    if (download.identity.contains(QChar(0))) return {ArchiveCode::kNulInIdentity, QString()};
    if (download.description.contains(QChar(0))) return {ArchiveCode::kNulInDescription, QString()};
    return ArchiveResult::Ok();
}

QString Sha256Hex(const QByteArray& bytes) {
    // toHex yields lower-case ASCII digits, so fromLatin1 converts them exactly.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Status DownloadFromFile(const QByteArray& bytes, const QString& fileName, ArchiveDownload& d) {
    auto recording = std::make_unique<CRecording>();
    CRecording& r = *recording;
    if (const Status s = CRecordingFile(r).ReadRecordingData(bytes); !s) return s;
    const bool humidity = KindInfo(r.m_kind).humidity;
    // d is reset only after the file parsed: on a parse failure it is left as it was, otherwise
    // nothing of its earlier contents survives.
    d = ArchiveDownload{};
    d.identity = r.m_id;
    d.kind = r.m_kind;
    d.description = r.m_description;
    d.station = StationName();
    d.importedAt = QDateTime::currentSecsSinceEpoch();
    d.fileBytes = bytes;
    d.sha256 = Sha256Hex(bytes);
    d.start = r.m_startTime;
    d.stop = r.m_stopTime;
    d.interval = r.m_interval;
    // completeBaseName drops only the last suffix, so "BASE_partial.mvrd" gives "BASE_partial";
    // the test matches _partial anywhere in that base.
    d.partial = QFileInfo(fileName).completeBaseName().contains(QLatin1String("_partial"));
    // Temperature summaries are copied only where the file marks them present, humidity summaries
    // whenever the kind has humidity.
    if (r.m_present & kPresentTempMax) d.tempMax = r.m_tempMax;
    if (r.m_present & kPresentTempMin) d.tempMin = r.m_tempMin;
    if (r.m_present & kPresentTempAvg) d.tempAvg = r.m_tempAvg;
    if (humidity) {
        d.humiMax = r.m_humiMax;
        d.humiMin = r.m_humiMin;
        d.humiAvg = r.m_humiAvg;
    }
    // The humidity alarm counts as on only for a kind with humidity.
    d.limits = {r.m_tempAlarmOn, r.m_tempLower, r.m_tempUpper, r.m_humiAlarmOn && humidity,
                r.m_humiLower,   r.m_humiUpper};
    const int n = AnalysedCount(r);
    // Without an interval the readings would share one instant: no history can hold that.
    if (n > 1 && r.m_interval <= 0) return Status(StatusCode::kBadData);
    d.readings.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        StoredReading& s = d.readings[size_t(i)];
        // The cast comes before the product, which stays 64-bit. Example: start 1000 and interval
        // 600 put reading 3 at 2800.
        s.time = r.m_startTime + span64(i) * r.m_interval;
        s.temp = r.m_temps[i];
        s.humi = humidity ? r.m_humis[i] : kMissingReading;
        // Any invalid value becomes kMissingReading, so the archive sees one marker for all of
        // them.
        if (!ReadingValid(s.temp)) s.temp = kMissingReading;
        if (!ReadingValid(s.humi)) s.humi = kMissingReading;
        s.flags = ReadingFlags(s.temp, s.humi, humidity, d.limits);
    }
    return Status::Ok();
}
