#include "recording/readings_hash.h"

#include <QCryptographicHash>
#include <cstdio>

#include "recording/alarm_rule.h"
#include "recording/local_time.h"
#include "recording/logger_kind.h"

namespace {

void Hundredths(QByteArray& out, float value) {
    char text[32];
    const double v = ReadingValid(value) ? double(value) : double(kMissingReading);
    const int n = std::snprintf(text, sizeof text, "%.2f", v);
    out.append(text, n);
}

}  // namespace

QByteArray CanonicalReadings(const CRecording& r) {
    QByteArray out = EscapedText(r.m_id).toUtf8() + '\n';
    LocalFields f;
    char start[32] = "000000000000";
    if (BreakDownLocalTime(r.m_startTime, f))
        std::snprintf(start, sizeof start, "%04d%02d%02d%02d%02d", f.year, f.month, f.day, f.hour,
                      f.minute);
    out += start;
    out += '\n' + QByteArray::number(qint64(r.m_interval)) + '\n';
    const bool humidity = KindInfo(r.m_kind).humidity;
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
    return out;
}

QString ReadingsSha256(const CRecording& r) {
    return QString::fromLatin1(
        QCryptographicHash::hash(CanonicalReadings(r), QCryptographicHash::Sha256).toHex());
}
