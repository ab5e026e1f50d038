/*
 * Converts alarm zones between a line-per-zone text form and AlarmZone values, builds zone lists
 * from a recording's own limits or a named preset, and measures how long readings stay beyond a
 * zone. ParseZoneText reads five fields and an optional name per line; ZoneText writes the same
 * order back, with thresholds printed so they reread as the same float. ZoneCounter is fed one
 * reading at a time, keeping the current run beyond the zone in m_run and the totals in m_result.
 */
#include "recording/alarm_zones.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "recording/alarm_rule.h"
#include "recording/logger_kind.h"

namespace {

// Caps the delay field below the 9999999 that its seven-digit pattern would allow.
constexpr int kMaxDelayMinutes = 5256000;  // ten years

const char* QuantityWord(ZoneQuantity q) {
    return q == ZoneQuantity::kTemperature ? "temperature" : "humidity";
}
const char* SideWord(ZoneSide s) {
    return s == ZoneSide::kAbove ? "above" : "below";
}
const char* ModeWord(ZoneMode m) {
    return m == ZoneMode::kSingle ? "single" : "cumulative";
}

// Matches case-insensitively against each listed word; `out` is left untouched when none matches.
template <typename T>
bool Word(const QString& text, std::initializer_list<std::pair<const char*, T>> words, T& out) {
    for (const auto& [word, value] : words) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            out = value;
            return true;
        }
    }
    return false;
}

// The fewest decimals that read back as the same threshold, never an exponent (a zone file
// takes plain numbers).
QString ThresholdText(float threshold) {
    // For 0.1f, zero decimals give "0", which rereads as 0, so one decimal gives "0.1", which
    // rereads as 0.1f and is returned.
    for (int decimals = 0; decimals < 12; ++decimals) {
        const QString text = QString::number(double(threshold), 'f', decimals);
        if (text.toFloat() == threshold) return text;
    }
    return QString::number(double(threshold), 'f', 12);
}

AlarmZone Named(AlarmZone zone) {
    zone.name = ZoneFieldsName(zone);
    return zone;
}

}  // namespace

// The threshold is fixed at two decimals here, so the 8-degree preset zone is named "temperature
// above 8.00 cumulative 60".
QString ZoneFieldsName(const AlarmZone& zone) {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QLatin1String(QuantityWord(zone.quantity)), QLatin1String(SideWord(zone.side)))
        .arg(double(zone.threshold), 0, 'f', 2)
        .arg(QLatin1String(ModeWord(zone.mode)))
        .arg(zone.delayMinutes);
}

// Zones have no delay and single mode; humidity ones are added only when the logger kind measures
// humidity, each pair as above then below.
std::vector<AlarmZone> LimitZones(const CRecording& r) {
    std::vector<AlarmZone> zones;
    auto add = [&zones](ZoneQuantity q, ZoneSide side, float threshold) {
        zones.push_back(Named({q, side, threshold, ZoneMode::kSingle, 0, {}}));
    };
    if (r.m_tempAlarmOn) {
        add(ZoneQuantity::kTemperature, ZoneSide::kAbove, r.m_tempUpper);
        add(ZoneQuantity::kTemperature, ZoneSide::kBelow, r.m_tempLower);
    }
    if (r.m_humiAlarmOn && KindInfo(r.m_kind).humidity) {
        add(ZoneQuantity::kHumidity, ZoneSide::kAbove, r.m_humiUpper);
        add(ZoneQuantity::kHumidity, ZoneSide::kBelow, r.m_humiLower);
    }
    return zones;
}

QStringList ZonePresetNames() {
    return {QStringLiteral("limits"), QStringLiteral("2-8")};
}

bool IsZonePreset(const QString& name) {
    return ZonePresetNames().contains(name);
}

// Any name other than "2-8", unknown ones included, falls back to the recording's limit zones.
std::vector<AlarmZone> ZonePreset(const QString& name, const CRecording& r) {
    if (name == QLatin1String("2-8")) {
        return {
            Named({ZoneQuantity::kTemperature,
                   ZoneSide::kAbove,
                   8.0f,
                   ZoneMode::kCumulative,
                   60,
                   {}}),
            Named({ZoneQuantity::kTemperature, ZoneSide::kBelow, 2.0f, ZoneMode::kSingle, 60, {}})};
    }
    return LimitZones(r);
}

std::optional<ZoneFileError> ParseZoneText(const QString& text, std::vector<AlarmZone>& zones) {
    // A threshold must pass both toFloat and this pattern, which turns away forms toFloat takes,
    // such as exponents.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression minutes(QStringLiteral("^[0-9]{1,7}$"));
    std::vector<AlarmZone> read;
    // Blank and comment lines still count, so an error's line number is the line in the file.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i) + 1;
        auto fail = [lineNumber](ZoneLineProblem p) { return ZoneFileError{lineNumber, p}; };
        QString line = lines[i];
        // A '#' anywhere starts a comment, so a name cannot hold one.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0) line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        // Five fields, then the name as the rest of the line.
        const QStringList fields = line.split(space);
        // The first bad line ends parsing; `zones` stays as it was, since only `read` has been
        // filled.
        if (fields.size() < 5) return fail(ZoneLineProblem::kFieldCount);
        AlarmZone z;
        z.line = lineNumber;
        using Q = ZoneQuantity;
        using S = ZoneSide;
        using M = ZoneMode;
        if (!Word<Q>(fields[0], {{"temperature", Q::kTemperature}, {"humidity", Q::kHumidity}},
                     z.quantity))
            return fail(ZoneLineProblem::kQuantity);
        if (!Word<S>(fields[1], {{"above", S::kAbove}, {"below", S::kBelow}}, z.side))
            return fail(ZoneLineProblem::kSide);
        bool ok = false;
        z.threshold = fields[2].toFloat(&ok);
        if (!ok || !number.match(fields[2]).hasMatch()) return fail(ZoneLineProblem::kThreshold);
        if (!Word<M>(fields[3], {{"single", M::kSingle}, {"cumulative", M::kCumulative}}, z.mode))
            return fail(ZoneLineProblem::kMode);
        // One to seven digits and no sign, then the cap.
        if (!minutes.match(fields[4]).hasMatch() || fields[4].toInt() > kMaxDelayMinutes)
            return fail(ZoneLineProblem::kDelay);
        z.delayMinutes = fields[4].toInt();
        if (fields.size() > 5) {
            // The name as written, inner spaces and all.
            qsizetype at = 0;
            // Each field is searched after the end of the one before, so `at` ends just past the
            // fifth field.
            for (int f = 0; f < 5; ++f) {
                at = line.indexOf(fields[f], at) + fields[f].size();
            }
            z.name = line.mid(at).trimmed();
        } else {
            z.name = ZoneFieldsName(z);
        }
        read.push_back(std::move(z));
    }
    // Replaced only once every line has parsed.
    zones = std::move(read);
    return std::nullopt;
}

QString ZoneText(const std::vector<AlarmZone>& zones) {
    QString text;
    for (const AlarmZone& z : zones) {
        text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(QLatin1String(QuantityWord(z.quantity)), QLatin1String(SideWord(z.side)))
                    .arg(ThresholdText(z.threshold))
                    .arg(QLatin1String(ModeWord(z.mode)))
                    .arg(z.delayMinutes)
                    .arg(z.name);
    }
    return text;
}

// Gives the first humidity zone's index when the logger has no humidity, else none.
std::optional<size_t> ZoneWithoutQuantity(const std::vector<AlarmZone>& zones, bool hasHumidity) {
    if (hasHumidity) return std::nullopt;
    for (size_t i = 0; i < zones.size(); ++i)
        if (zones[i].quantity == ZoneQuantity::kHumidity) return i;
    return std::nullopt;
}

void ZoneCounter::Add(float value, time64 t, span64 interval) {
    // A missing reading is skipped without ending the current run; only an in-range reading ends
    // it.
    if (!ReadingValid(value)) return;
    if (!m_zone.Beyond(value)) {
        m_run = 0;
        return;
    }
    ZoneResult& r = m_result;
    // Each new run beyond the zone is one event.
    if (m_run == 0) ++r.events;
    if (r.beyond == 0) r.first = t;
    m_run += interval;
    r.beyond += interval;
    r.longest = std::max(r.longest, m_run);
    // Single mode weighs the current run, cumulative the total across runs; either triggers once,
    // when strictly past the delay.
    const span64 judged = m_zone.mode == ZoneMode::kSingle ? m_run : r.beyond;
    if (!r.triggered && judged > m_zone.Delay()) {
        r.triggered = true;
        r.triggeredAt = t;
    }
}
