#pragma once

#include "export/export_table.h"
#include "platform/status.h"

// The readings for other programs (a spreadsheet, a script) rather than for reading: a header
// "Num,Time,Temperature (°C),Humidity (%RH)" (no humidity column for temperature-only loggers,
// °F when degrees F are shown), the time in ISO 8601 with the local offset
// (2024-03-05T08:30:00+08:00), values as plain numbers with two decimals, no unit and no alarm
// mark; an invalid reading is an empty field.
class CsvReadingTable final : public ExportTable {
  public:
    explicit CsvReadingTable(const CRecording& recording);
    QStringList Captions() const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;

  private:
    const CRecording& m_recording;
    bool m_fahrenheit;
};

// A local time as ISO 8601 with its offset from UTC.
QString IsoLocalTime(time64 t);

// Writes a table as UTF-8 comma-separated values, RFC 4180: CRLF line ends, a field holding a
// comma, a double quote or a line end in double quotes with its quotes doubled. Through a
// temporary file, so a failed write leaves an existing file as it was; false when cancelled.
Status WriteCsv(const ExportTable& table, const QString& path, const ExportProgress& progress = {});
