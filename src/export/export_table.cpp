/*
 * Presents a recording's summary items and record list to the exporters through ExportTable. Both
 * tables hold only a reference to the recording and make each cell text on demand. The summary's
 * cells come from the recording's label and value arrays, and the record list's come from the
 * page's column helpers.
 */
#include "export/export_table.h"

#include "recording/logger_kind.h"
#include "recording/page_texts.h"
#include "texts/texts.h"

namespace {

// Summary items in the list: identity to the temperature lower limit, then the humidity ones.
constexpr int kSummaryItemsTemp = 10;
constexpr int kSummaryItemsHumi = 15;

}  // namespace

QStringList SummaryListTable::Captions() const {
    return {LoadText(35), LoadText(36)};
}

int SummaryListTable::RowCount() const {
    // A recording without a kind has no summary rows; a humidity kind has 15, every other kind 10.
    if (m_recording.m_kind == kKindNone) return 0;
    return KindInfo(m_recording.m_kind).humidity ? kSummaryItemsHumi : kSummaryItemsTemp;
}

QString SummaryListTable::Cell(int row, int column) const {
    // Rows are checked against RowCount, so labels beyond the kind's items are never read.
    if (row < 0 || row >= RowCount()) return QString();
    return column == 0 ? m_recording.m_labels[row] : m_recording.m_values[row];
}

QStringList RecordListTable::Captions() const {
    QStringList captions;
    for (int c = 0; c < ListColumnCount(m_recording); ++c) captions << ListColumnHeading(c);
    return captions;
}

int RecordListTable::RowCount() const {
    return m_recording.m_shownCount;
}

QString RecordListTable::Cell(int row, int column) const {
    return ListCellText(m_recording, row, column);
}
