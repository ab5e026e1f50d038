#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "recording/recording.h"

// What every export reads: a table as a page shows it (column captions, cell texts made on
// demand), and a progress report that may cancel. The workbook, the CSV and any later format
// take their rows through it.
class ExportTable {
  public:
    virtual ~ExportTable() = default;
    virtual QStringList Captions() const = 0;
    virtual int RowCount() const = 0;
    virtual QString Cell(int row, int column) const = 0;
};

// Called now and then with the rows written so far and the rows in all; false cancels.
using ExportProgress = std::function<bool(int done, int total)>;

// The summary page's item list: caption and value of the first ten summary items, fifteen for
// a temperature-humidity logger (the description is not among them); captions "Item", "State".
class SummaryListTable final : public ExportTable {
  public:
    explicit SummaryListTable(const CRecording& recording) : m_recording(recording) {}
    QStringList Captions() const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;

  private:
    const CRecording& m_recording;
};

// The record list page: number, time, temperature in the unit shown with its alarm mark, and
// humidity for a temperature-humidity logger, one row per shown reading.
class RecordListTable final : public ExportTable {
  public:
    explicit RecordListTable(const CRecording& recording) : m_recording(recording) {}
    QStringList Captions() const override;
    int RowCount() const override;
    QString Cell(int row, int column) const override;

  private:
    const CRecording& m_recording;
};
