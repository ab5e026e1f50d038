/*
 * Turns stored cell values into the texts a reader sees: numbers as plain decimals, date serials
 * as ISO dates and times, and error codes as Excel's error words. DateKindOf decides whether a
 * number is a date, time or both, either from a built-in format id or by scanning the first
 * section of the format's own code. SerialDateText takes that kind and gives no text for kDate's
 * opposite, kNone, or for a serial outside the date range. The file keeps no state, so the
 * functions can be called in any order.
 */
#include "export/workbook/cell_text.h"

#include <QDate>
#include <charconv>
#include <cmath>

namespace workbook {
namespace {

// The first day after the last a date serial may name: 9999-12-31 is 2958465.
constexpr double kSerialEnd = 2958466.0;
constexpr qint64 kSecondsADay = 86400;

bool IsBuiltInDate(quint16 id) {
    // 27 to 36 and 50 to 58 are the dates of the Chinese, Japanese and Korean editions.
    return (id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Only time-only ids count here; 22, date and time together, is left to DateKindOf.
bool IsBuiltInTime(quint16 id) {
    return (id >= 18 && id <= 21) || (id >= 45 && id <= 47);
}

// Which of a format code's first section's letters are date or time parts; quoted texts,
// escaped characters and bracketed colours or conditions say nothing ([h], [m], [s] do).
DateKind CodeDateKind(const QString& code) {
    bool date = false, time = false, month = false;
    // The scan ends at the first ';', so only the first section decides.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (c == QLatin1Char(';')) break;
        // "General" holds no date part, whatever its letters.
        if (code.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            // Adding six, plus the loop's own step, skips all seven letters of "General".
            i += 6;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Jumps to the closing quote; a quote never closed ends the scan.
            i = code.indexOf(QLatin1Char('"'), i + 1);
            if (i < 0) break;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Skips the next character, which is either escaped or the padding or fill character
            // after _ or *.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0) break;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // A bracket counts as a time part only if it repeats one of h, m or s, as "[hh]" does;
            // "[Red]" says nothing.
            if (!inside.isEmpty() && inside.count(inside[0]) == inside.size() &&
                QStringView(u"hms").contains(inside[0]))
                time = true;
            i = end;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d')) {
            date = true;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('s')) {
            time = true;
        } else if (c == QLatin1Char('m')) {
            month = true;
        }
    }
    // An m beside hours or seconds is minutes; otherwise a month.
    if (month && !time) date = true;
    if (date && time) return DateKind::kDateTime;
    if (date) return DateKind::kDate;
    return time ? DateKind::kTime : DateKind::kNone;
}

}  // namespace

QString NumberText(double value) {
    // Whole numbers below 1e15 print with no decimal point, so 3.0 gives "3".
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    char digits[64];
    const double size = std::fabs(value);
    // With no precision given, to_chars writes the shortest digits that read back to the same
    // double, so 0.1 gives "0.1"; sizes below 1e-5 switch to scientific notation.
    const auto format =
        size >= 1e-5 && size < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(digits, digits + sizeof digits, value, format);
    return QString::fromLatin1(digits, result.ptr - digits);
}

DateKind DateKindOf(const NumberFormat& format) {
    if (format.builtIn != NumberFormat::kOwnCode) {
        if (IsBuiltInDate(format.builtIn)) return DateKind::kDate;
        if (IsBuiltInTime(format.builtIn)) return DateKind::kTime;
        return format.builtIn == 22 ? DateKind::kDateTime : DateKind::kNone;
    }
    return CodeDateKind(format.code);
}

std::optional<QString> SerialDateText(double serial, DateKind kind) {
    // The negated test also refuses NaN, since every comparison with NaN is false.
    if (!(serial >= 0 && serial < kSerialEnd) || kind == DateKind::kNone) return std::nullopt;
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = std::llround((serial - double(days)) * double(kSecondsADay));
    // A fraction such as 0.9999999 rounds up to 86400 seconds, which is carried into the next day
    // at 00:00:00.
    if (seconds == kSecondsADay) {
        ++days;
        seconds = 0;
    }
    // Serials below 61 count from 1899-12-31: the 1900 date system holds a 29 February 1900.
    const QDate date =
        days < 61 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    // Seconds stay below 86400 here, so the hours run from 00 to 23.
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    switch (kind) {
        case DateKind::kDate:
            return date.toString(QStringLiteral("yyyy-MM-dd"));
        case DateKind::kTime:
            return time;
        case DateKind::kDateTime:
            return date.toString(QStringLiteral("yyyy-MM-dd ")) + time;
        case DateKind::kNone:
            break;
    }
    return std::nullopt;
}

QString ErrorText(quint8 code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            return QStringLiteral("#ERR%1").arg(code);
    }
}

}  // namespace workbook
