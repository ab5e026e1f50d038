/*
 * Turns a recording's shown readings into CSV rows and writes any ExportTable as a CSV file.
 * CsvReadingTable answers captions, a row count and cell texts straight from the recording: a
 * 1-based number, the local time in ISO 8601, the temperature in the unit shown and the humidity
 * when the kind measures it. WriteCsv asks for one line of captions and then every row, builds the
 * whole file in memory, reports progress as it goes and commits the bytes through SaveFile in one
 * write.
 */
#include "export/csv_export.h"

#include <QDate>
#include <cerrno>
#include <cstdio>

#include "platform/save_file.h"
#include "recording/local_time.h"
#include "recording/logger_kind.h"
#include "recording/units.h"

namespace {

// Rows between two progress calls; 2500 rows report at 1000 and 2000, then 2500 after the commit.
constexpr int kProgressEvery = 1000;

// A field without a comma, a double quote, CR or LF is returned as it is; otherwise it is wrapped
// in quotes and its quotes doubled, so 5" x 3 becomes "5"" x 3".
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
    // A zero time or one that cannot be broken down gives an empty field rather than a date.
    if (t == 0 || !BreakDownLocalTime(t, f)) return QString();
    // The offset is what the local fields read as UTC are ahead of the time itself.
    const time64 asUtc = time64(QDate(f.year, f.month, f.day).toJulianDay() - 2440588) * 86400 +
                         f.hour * 3600 + f.minute * 60 + f.second;
    // The offset is in whole minutes: asUtc 28800 s ahead of t gives 480, written +08:00; 19800 s
    // behind gives -330, written -05:30, its sign taken apart from the magnitude.
    const long long offset = (asUtc - t) / 60;
    const long long magnitude = offset < 0 ? -offset : offset;
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                                f.year, f.month, f.day, f.hour, f.minute, f.second,
                                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return QString::fromLatin1(text, n);
}

// The unit is read once here, so a table made before a unit change keeps the old one for every
// row.
CsvReadingTable::CsvReadingTable(const CRecording& recording)
    : m_recording(recording), m_fahrenheit(IsFahrenheitShown()) {}

QStringList CsvReadingTable::Captions() const {
    QStringList captions{QStringLiteral("Num"), QStringLiteral("Time"),
                         QStringLiteral("Temperature (%1)").arg(g_tempUnit)};
    // The caption count fixes the columns WriteCsv asks for, so a temperature-only kind is never
    // asked for column 3.
    if (KindInfo(m_recording.m_kind).humidity)
        captions << QStringLiteral("Humidity (%1)").arg(g_unitRH);
    return captions;
}

int CsvReadingTable::RowCount() const {
    return m_recording.m_shownCount;
}

QString CsvReadingTable::Cell(int row, int column) const {
    const CRecording& r = m_recording;
    // The row must lie below both the shown count and the array bound.
    if (row < 0 || row >= r.m_shownCount || row >= kMaxReadings) return QString();
    switch (column) {
        case 0:
            return QString::number(row + 1);
        case 1:
            return IsoLocalTime(r.m_times[row]);
        case 2: {
            const float v = r.m_series[row];
            // Values not above kMissingReading, and NaN, since every comparison with it is false,
            // become an empty field.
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
    SaveFile file(path);
    errno = 0;  // whatever the open leaves is its own reason
    if (!file.open(QIODevice::WriteOnly)) return file.status();
    const QStringList captions = table.Captions();
    const int columns = int(captions.size());
    const int rows = table.RowCount();
    QByteArray bytes;
    // About 48 bytes per line, the header line included, so most files fit without the buffer
    // growing.
    bytes.reserve(qsizetype(rows + 1) * 48);
    // One lambda writes both the header and the data rows: it takes the text of each column from
    // field, quotes it, joins the columns with commas and ends the line with CRLF.
    auto line = [&](const auto& field) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0) bytes += ',';
            bytes += Quoted(field(c)).toUtf8();
        }
        bytes += "\r\n";
    };
    line([&](int c) { return captions[c]; });
    for (int r = 0; r < rows; ++r) {
        line([&](int c) { return table.Cell(r, c); });
        // A false answer drops the temporary file, so an existing file stays as it was, and ends
        // with ECANCELED.
        if (progress && (r + 1) % kProgressEvery == 0 && !progress(r + 1, rows)) {
            file.cancelWriting();
            return Status(StatusCode::kIoError, ECANCELED);
        }
    }
    // A short write or a failed commit returns the file's own status.
    if (file.write(bytes) != bytes.size() || !file.commit()) return file.status();
    if (progress) progress(rows, rows);
    return Status::Ok();
}
