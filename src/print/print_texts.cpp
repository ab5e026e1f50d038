/*
 * Builds every string the curve, summary and table pages print from a PrintContent: local times,
 * temperatures in the unit captured in the content, alarm limits and marks, and the hash line.
 * Temperatures are held in degrees C and converted only here, through Shown. Humidity is printed
 * as stored. Nothing is cached, so each call reads the recording and the selection afresh, and the
 * selection must be set before any of these are called.
 */
#include "print/print_texts.h"

#include "recording/local_time.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// Converts by the content's own unit text rather than the current global unit, so pages keep the
// unit captured when printing began.
double Shown(const PrintContent& c, float celsius) {
    return c.Fahrenheit() ? CelsiusToFahrenheit(celsius) : double(celsius);
}

// " [<lower]" below the lower limit, " [>upper]" above the upper one; the comparison is made on
// the stored values, the texts in the shown ones.
QString AlarmMark(bool on, float value, float lower, float upper, double shownLower,
                  double shownUpper) {
    if (!on) return QString();
    // The lower limit is tested first, so a value gets at most one mark. If lower lies above
    // upper, a value below lower is marked "<" even when it also exceeds upper.
    if (lower > value) return QStringLiteral(" [<") + FixedText(shownLower) + QLatin1Char(']');
    if (value > upper) return QStringLiteral(" [>") + FixedText(shownUpper) + QLatin1Char(']');
    return QString();
}

}  // namespace

QString PrintTimeText(time64 t) {
    LocalFields f;
    // A time that cannot be broken down prints as an empty string instead of failing the page.
    if (!BreakDownLocalTime(t, f)) return QString();
    return DateTimeText(f);
}

QString PrintTempText(const PrintContent& c, float celsius) {
    return FixedText(Shown(c, celsius), c.tempUnit);
}

QString AxisLabelText(float value, const QString& unit) {
    // The cut keeps the label to a fixed width. For example, "-1234.56°F" is exactly 10 characters
    // and fits, while a longer text loses the end of its unit.
    return FixedText(value, unit).left(10);
}

std::vector<HeaderColumn> CurveHeaderColumns(const PrintContent& c) {
    const CRecording& r = *c.recording;
    const PrintSelection& s = c.selection;
    // The eight temperature columns come in this fixed order. The alarm column is empty while the
    // alarm is off; otherwise it holds both limits converted to the shown unit, e.g.
    // "[2.00,8.00]°C".
    std::vector<HeaderColumn> columns = {
        {LoadText(61), r.m_description},
        {LoadText(52), r.m_id},
        {LoadText(53), PrintTimeText(s.start)},
        {LoadText(54), PrintTimeText(s.end)},
        {LoadText(55), r.m_intervalText},
        {LoadText(56), QString::number(s.count)},
        {LoadText(57), PrintTempText(c, s.tempAvg)},
        {LoadText(58), r.m_tempAlarmOn ? QLatin1Char('[') + FixedText(Shown(c, r.m_tempLower)) +
                                             QLatin1Char(',') + FixedText(Shown(c, r.m_tempUpper)) +
                                             QLatin1Char(']') + c.tempUnit
                                       : QString()},
    };
    // Humidity values are shown unconverted, and the two humidity columns are appended after the
    // temperature ones, making ten columns.
    if (KindInfo(r.m_kind).humidity) {
        columns.push_back({LoadText(59), FixedText(s.humiAvg, g_unitRH)});
        columns.push_back({LoadText(60), r.m_humiAlarmOn
                                             ? QLatin1Char('[') + FixedText(r.m_humiLower) +
                                                   QLatin1Char(',') + FixedText(r.m_humiUpper) +
                                                   QLatin1Char(']') + g_unitRH
                                             : QString()});
    }
    return columns;
}

std::vector<QString> SummaryLines(const PrintContent& c) {
    const CRecording& r = *c.recording;
    const PrintSelection& s = c.selection;
    const QString blank = QStringLiteral(" ");
    // A zero time prints blank, so an empty selection, whose start and end stay 0, shows no dates.
    auto time = [](time64 t) { return t == 0 ? QString() : PrintTimeText(t); };
    // Each caption comes from the recording's own labels, except the alarm line, which takes text
    // 58 followed by ": ". The limits here are separated by ", ", whereas the header uses ",".
    std::vector<QString> lines = {
        r.m_labels[kValueDescription] + blank + r.m_description,
        r.m_labels[kValueId] + blank + r.m_id,
        r.m_labels[kValueStart] + blank + time(s.start),
        r.m_labels[kValueStop] + blank + time(s.end),
        r.m_labels[kValueInterval] + blank + SpanText(r.m_interval),
        r.m_labels[kValueCount] + blank + QString::number(s.count),
        r.m_labels[kValueTempMax] + blank + PrintTempText(c, s.tempMax),
        r.m_labels[kValueTempMin] + blank + PrintTempText(c, s.tempMin),
        r.m_labels[kValueTempAvg] + blank + PrintTempText(c, s.tempAvg),
        LoadText(58) + QStringLiteral(": ") +
            (r.m_tempAlarmOn
                 ? QLatin1Char('[') + FixedText(Shown(c, r.m_tempLower)) + QStringLiteral(", ") +
                       FixedText(Shown(c, r.m_tempUpper)) + QLatin1Char(']') + c.tempUnit
                 : QString()),
    };
    // Kinds with humidity get four more lines, 14 in all; other kinds get 10.
    if (KindInfo(r.m_kind).humidity) {
        lines.push_back(r.m_labels[kValueHumiMax] + blank + FixedText(s.humiMax, g_unitRH));
        lines.push_back(r.m_labels[kValueHumiMin] + blank + FixedText(s.humiMin, g_unitRH));
        lines.push_back(r.m_labels[kValueHumiAvg] + blank + FixedText(s.humiAvg, g_unitRH));
        lines.push_back(LoadText(60) + QStringLiteral(": ") +
                        (r.m_humiAlarmOn
                             ? QLatin1Char('[') + FixedText(r.m_humiLower) + QStringLiteral(", ") +
                                   FixedText(r.m_humiUpper) + QLatin1Char(']') + g_unitRH
                             : QString()));
    }
    return lines;
}

TableRowTexts TableRow(const PrintContent& c, int number) {
    const CRecording& r = *c.recording;
    // number counts from 1, so row 1 reads the selection's first reading. For example, first 40
    // and number 3 read index 42. Callers must keep number within 1..selection.count, because the
    // index goes straight into the arrays.
    const int i = c.selection.first + number - 1;
    TableRowTexts row;
    row.number = QString::number(number);
    row.time = QLatin1Char(' ') + PrintTimeText(r.m_times[i]);
    const float t = r.m_series[i];
    row.temperature =
        PrintTempText(c, t) + AlarmMark(r.m_tempAlarmOn, t, r.m_tempLower, r.m_tempUpper,
                                        Shown(c, r.m_tempLower), Shown(c, r.m_tempUpper));
    if (KindInfo(r.m_kind).humidity) {
        const float h = r.m_humis[i];
        // For humidity the stored limits are also the shown ones, so the same values are passed
        // twice.
        row.humidity =
            FixedText(h, g_unitRH) + AlarmMark(r.m_humiAlarmOn, h, r.m_humiLower, r.m_humiUpper,
                                               r.m_humiLower, r.m_humiUpper);
    }
    return row;
}

QString RecordingHashLine(const PrintContent& c) {
    // The key part is appended only when a signing key id is set, so an unsigned recording prints
    // the hash alone.
    QString line = LoadOwnText(OwnText::kRecordingSha256).arg(c.recordingSha256);
    if (!c.signingKeyId.isEmpty()) line += LoadOwnText(OwnText::kSignedWithKey).arg(c.signingKeyId);
    return line;
}
