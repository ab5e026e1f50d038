#include "export/csv_export.h"

#include <QDate>
#include <QSaveFile>

#include "recording/local_time.h"
#include "recording/logger_kind.h"
#include "recording/units.h"

namespace {

constexpr int kProgressEvery = 1000;

QString Quoted(const QString& field) {
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

QString IsoLocalTime(time64 t) {
    LocalFields f;
    if (t == 0 || !BreakDownLocalTime(t, f)) return QString();
    // The offset is what the local fields read as UTC are ahead of the time itself.
    const time64 asUtc = time64(QDate(f.year, f.month, f.day).toJulianDay() - 2440588) * 86400 +
                         f.hour * 3600 + f.minute * 60 + f.second;
    const long long offset = (asUtc - t) / 60;
    const long long magnitude = offset < 0 ? -offset : offset;
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7%8:%9")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(f.second, 2, 10, QLatin1Char('0'))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

CsvReadingTable::CsvReadingTable(const CRecording& recording)
    : m_recording(recording), m_fahrenheit(IsFahrenheitShown()) {}

QStringList CsvReadingTable::Captions() const {
    QStringList captions{QStringLiteral("Num"), QStringLiteral("Time"),
                         QStringLiteral("Temperature (%1)").arg(g_tempUnit)};
    if (KindInfo(m_recording.m_kind).humidity)
        captions << QStringLiteral("Humidity (%1)").arg(g_unitRH);
    return captions;
}

int CsvReadingTable::RowCount() const {
    return m_recording.m_shownCount;
}

QString CsvReadingTable::Cell(int row, int column) const {
    const CRecording& r = m_recording;
    if (row < 0 || row >= r.m_shownCount || row >= kMaxReadings) return QString();
    switch (column) {
        case 0:
            return QString::number(row + 1);
        case 1:
            return IsoLocalTime(r.m_times[row]);
        case 2: {
            const float v = r.m_series[row];
            if (!(v > kMissingReading)) return QString();
            return QString::number(m_fahrenheit ? CelsiusToFahrenheit(v) : double(v), 'f', 2);
        }
        case 3: {
            const float h = r.m_humis[row];
            return h > kMissingReading ? QString::number(double(h), 'f', 2) : QString();
        }
        default:
            return QString();
    }
}

Status WriteCsv(const ExportTable& table, const QString& path, const ExportProgress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Status::FromErrno();
    const QStringList captions = table.Captions();
    const int columns = int(captions.size());
    QString text;
    auto line = [&](const QStringList& fields) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) text += QLatin1Char(',');
            text += Quoted(fields.value(c));
        }
        text += QLatin1String("\r\n");
    };
    line(captions);
    const int rows = table.RowCount();
    for (int r = 0; r < rows; ++r) {
        QStringList fields;
        for (int c = 0; c < columns; ++c) fields << table.Cell(r, c);
        line(fields);
        if (progress && (r + 1) % kProgressEvery == 0 && !progress(r + 1, rows)) {
            file.cancelWriting();
            return Status(StatusCode::kIoError, ECANCELED);
        }
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) return Status::FromErrno();
    if (progress) progress(rows, rows);
    return Status::Ok();
}
