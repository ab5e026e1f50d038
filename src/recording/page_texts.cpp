/*
 * Turns a CRecording into the texts of the summary page and the record list, reading its kind,
 * presence bits, stored value texts and reading arrays, plus the global unit texts. The summary
 * side walks kSummaryRows, each of which ties a value index to its controls, presence bit and
 * blank width. The list side makes each cell on demand from a row and a column, and
 * ListColumnWidestTexts picks the few cells that decide the column widths so the page need not
 * format every row. Column 2 is temperature and column 3 humidity throughout.
 */
#include "recording/page_texts.h"

#include <algorithm>

#include "recording/alarm_rule.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/texts.h"

// Kept in the page's refresh order, not in value-index order, so a lookup by index has to search
// it as SummaryItems does.
const SummaryRow kSummaryRows[16] = {
    {kValueId, 1043, 1038, kPresentId, 30, false},
    {kValueStart, 1069, 1039, kPresentStart, 28, false},
    {kValueStop, 1070, 1040, kPresentStop, 30, false},
    {kValueInterval, 1071, 1041, kPresentInterval, 31, false},
    {kValueCount, 1047, 1042, kPresentCount, 26, false},
    {kValueDescription, 1113, 1112, kPresentDescription, 38, false},
    {kValueTempMax, 1072, 1058, kPresentTempMax, 25, false},
    {kValueTempMin, 1049, 1059, kPresentTempMin, 23, false},
    {kValueTempAvg, 1073, 1060, kPresentTempAvg, 22, false},
    {kValueTempUpper, 1074, 1061, kPresentTempUpper, 22, false},
    {kValueTempLower, 1075, 1062, kPresentTempLower, 26, false},
    {kValueHumiMax, 1076, 1063, kPresentHumiMax, 24, true},
    {kValueHumiMin, 1077, 1064, kPresentHumiMin, 21, true},
    {kValueHumiAvg, 1078, 1065, kPresentHumiAvg, 24, true},
    {kValueHumiUpper, 1079, 1066, kPresentHumiUpper, 23, true},
    {kValueHumiLower, 1080, 1067, kPresentHumiLower, 22, true},
};

bool SummaryRowVisible(const CRecording& r, const SummaryRow& row) {
    return !row.humidity || KindInfo(r.m_kind).humidity;
}

std::optional<QString> SummaryValueText(const CRecording& r, const SummaryRow& row) {
    if (r.m_kind == kKindNone) return std::nullopt;
    if (r.m_present & row.presentBit) return r.m_values[row.valueIndex];
    // A description without data stays as the control had it; every other value is overwritten
    // with row.blanks spaces, e.g. 30 for the identity.
    if (row.valueIndex == kValueDescription) return std::nullopt;
    return QString(row.blanks, QLatin1Char(' '));
}

std::vector<SummaryItem> SummaryItems(const CRecording& r) {
    std::vector<SummaryItem> items;
    if (r.m_kind == kKindNone) return items;
    // Walking value indices rather than kSummaryRows gives caption order; an index without a row,
    // or a humidity row on another kind, yields no item.
    for (int index = 0; index < kValueCountAll; ++index) {
        const auto row =
            std::find_if(std::begin(kSummaryRows), std::end(kSummaryRows),
                         [index](const SummaryRow& s) { return s.valueIndex == index; });
        if (row == std::end(kSummaryRows) || !SummaryRowVisible(r, *row)) continue;
        if (!(r.m_present & row->presentBit)) continue;
        items.push_back({r.m_labels[index], r.m_values[index]});
    }
    return items;
}

int ListColumnCount(const CRecording& r) {
    return KindInfo(r.m_kind).humidity ? 4 : 3;
}

QString RunStateText(int runState) {
    // 1 and 2 pick their own texts; 0 and any other number fall to text 76.
    return LoadText(runState == 1 ? 77 : runState == 2 ? 78 : 76);
}

QString ListColumnHeading(int column) {
    return column >= 0 && column < 4 ? LoadText(30 + unsigned(column)) : QString();
}

bool ListCellOutOfLimit(const CRecording& r, int row, int column) {
    if (row < 0 || row >= kMaxReadings) return false;
    switch (column) {
        case 2: {
            // Always Celsius against the Celsius limits, whatever unit is shown.
            const float v = r.m_series[row];
            return ReadingValid(v) && TemperatureSide(r, v) != LimitSide::kInRange;
        }
        case 3: {
            const float h = r.m_humis[row];
            return ReadingValid(h) && HumiditySide(r, h) != LimitSide::kInRange;
        }
        default:
            return false;
    }
}

std::vector<QStringList> ListColumnWidestTexts(const CRecording& r) {
    const int columns = ListColumnCount(r);
    std::vector<QStringList> texts(static_cast<size_t>(columns));
    // The clamp keeps a negative or too large shown count from indexing past the arrays.
    const int rows = std::clamp(r.m_shownCount, 0, kMaxReadings);
    if (rows == 0) return texts;
    // Running numbers grow with the row, so the last one, equal to rows, is the widest.
    texts[0] << ListCellText(r, rows - 1, 0);
    texts[1] << ListCellText(r, 0, 1) << ListCellText(r, rows - 1, 1);
    LocalFields latest;
    if (r.m_times[rows - 1] != 0 && BreakDownLocalTime(r.m_times[rows - 1], latest)) {
        // Keeping the year, hour and minute of the latest time but forcing month 12 and day 28
        // gives a text with a two-digit month and day, e.g. 2024-3-5 09:10 becomes 2024-12-28
        // 09:10, for when the first and last times both have one-digit ones.
        latest.month = 12;
        latest.day = 28;
        texts[1] << DateTimeText(latest);
    }
    // A value's text is the longer the further it lies from zero, so the widest are those of
    // the lowest and the highest reading; a mark may stand on any other.
    for (int column = 2; column < columns; ++column) {
        const float* values = column == 2 ? r.m_series.get() : r.m_humis.get();
        int low = -1, high = -1;
        bool marked = false;
        for (int i = 0; i < rows; ++i) {
            if (!ReadingValid(values[i])) continue;
            // Strict comparisons keep the first of equal readings; invalid readings are skipped,
            // so a column of gaps leaves low at -1.
            if (low < 0 || values[i] < values[low]) low = i;
            if (high < 0 || values[i] > values[high]) high = i;
            marked = marked || ListCellOutOfLimit(r, i, column);
        }
        if (low < 0) continue;
        for (int row : {low, high}) {
            QString text = ListCellText(r, row, column);
            // One mark anywhere in the column widens it, so both extremes carry a mark even when
            // they lie in range; a cell already marked gets no second one.
            if (marked && !text.endsWith(QLatin1Char('*'))) text += QLatin1Char('*');
            texts[size_t(column)] << text;
        }
    }
    return texts;
}

QString ListCellText(const CRecording& r, int row, int column) {
    if (row < 0 || row >= kMaxReadings) return QString();
    switch (column) {
        case 0:
            return QString::number(row + 1);
        case 1: {
            const time64 t = r.m_times[row];
            LocalFields f;
            // 0 stands for an unset time, and a time the C library cannot break down also gives an
            // empty cell.
            if (t == 0 || !BreakDownLocalTime(t, f)) return QString();
            return DateTimeText(f);
        }
        case 2: {
            const float v = r.m_series[row];
            if (!ReadingValid(v)) return QString();
            const bool fahrenheit = g_tempUnit == g_unitF;
            // The limit test below uses the stored Celsius value; only the shown number is
            // converted.
            QString text = FixedText(fahrenheit ? CelsiusToFahrenheit(v) : double(v), g_tempUnit);
            if (ListCellOutOfLimit(r, row, column)) text += QLatin1Char('*');
            return text;
        }
        case 3: {
            const float h = r.m_humis[row];
            if (!ReadingValid(h)) return QString();
            QString text = FixedText(h, g_unitRH);
            if (ListCellOutOfLimit(r, row, column)) text += QLatin1Char('*');
            return text;
        }
        default:
            return QString();
    }
}
