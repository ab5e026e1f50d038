/*
 * Builds line-oriented byte texts of a recording and hashes them with SHA-256 into lowercase hex.
 * CanonicalReadings holds the escaped identity, the start stamp, the interval and one line per
 * reading. CanonicalRecording adds the kind, both limit pairs and the description, so its hash
 * also changes with the settings, while ReadingsSha256 follows only the data.
 */
#include "recording/readings_hash.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>

#include "recording/alarm_rule.h"
#include "recording/local_time.h"
#include "recording/logger_kind.h"

namespace {

void Hundredths(QByteArray& out, float value) {
    char text[32];
    // Invalid readings are written as the text of kMissingReading, so every gap reads alike in the
    // hashed bytes.
    const double v = ReadingValid(value) ? double(value) : double(kMissingReading);
    const int n = std::snprintf(text, sizeof text, "%.2f", v);
    out.append(text, n);
}

QByteArray StartText(const CRecording& r) {
    LocalFields f;
    // Twelve zeros stand when the start time cannot be broken down; otherwise year, month, day,
    // hour and minute follow each other, e.g. 202403050910 for 2024-03-05 09:10.
    char start[32] = "000000000000";
    if (BreakDownLocalTime(r.m_startTime, f))
        std::snprintf(start, sizeof start, "%04d%02d%02d%02d%02d", f.year, f.month, f.day, f.hour,
                      f.minute);
    return QByteArray(start);
}

// A pair of limits in force, "LOWER,UPPER"; "-" when its alarm is off or the logger has none.
void Limits(QByteArray& out, bool inForce, float lower, float upper) {
    if (!inForce) {
        out += '-';
    } else {
        Hundredths(out, lower);
        out += ',';
        Hundredths(out, upper);
    }
    out += '\n';
}

void AppendReadings(QByteArray& out, const CRecording& r) {
    const bool humidity = KindInfo(r.m_kind).humidity;
    // At most kMaxReadings lines, whatever m_count holds.
    const int n = std::min(r.m_count, kMaxReadings);
    out.reserve(out.size() + qsizetype(n) * (humidity ? 14 : 7));
    for (int i = 0; i < n; ++i) {
        Hundredths(out, r.m_temps[i]);
        if (humidity) {
            out += ',';
            Hundredths(out, r.m_humis[i]);
        }
        out += '\n';
    }
}

QString Sha256Text(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

QByteArray CanonicalReadings(const CRecording& r) {
    QByteArray out = EscapedText(r.m_id).toUtf8() + '\n';
    out += StartText(r);
    out += '\n' + QByteArray::number(qint64(r.m_interval)) + '\n';
    AppendReadings(out, r);
    return out;
}

QString ReadingsSha256(const CRecording& r) {
    return Sha256Text(CanonicalReadings(r));
}

QByteArray CanonicalRecording(const CRecording& r) {
    QByteArray out = EscapedText(r.m_id).toUtf8() + '\n';
    out += QByteArray::number(r.m_kind) + '\n';
    out += StartText(r);
    out += '\n' + QByteArray::number(qint64(r.m_interval)) + '\n';
    Limits(out, r.m_tempAlarmOn, r.m_tempLower, r.m_tempUpper);
    // Kinds without humidity always write "-" here, whatever their humidity alarm flag holds.
    Limits(out, KindInfo(r.m_kind).humidity && r.m_humiAlarmOn, r.m_humiLower, r.m_humiUpper);
    out += EscapedText(r.m_description).toUtf8() + '\n';
    AppendReadings(out, r);
    return out;
}

QString RecordingSha256(const CRecording& r) {
    return Sha256Text(CanonicalRecording(r));
}
