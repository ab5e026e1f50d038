/*
 * Reads a logger's history across downloads. DownloadTable gives each reading the facts of its
 * download. ExcursionFinder and SplitIntoStretches both walk readings in order, comparing each
 * with its predecessor. The finder keeps up to four open runs, one per quantity and side, closing
 * them on a change of logger, a gap, or a reading not beyond that limit; the splitter starts a new
 * stretch wherever interval or spacing changes.
 */
#include "archive/archive_history.h"

#include <algorithm>

#include "recording/alarm_rule.h"

DownloadTable::DownloadTable(const std::vector<DownloadFacts>& downloads) {
    for (const DownloadFacts& d : downloads) m_byId.emplace(d.id, d);
}

const DownloadFacts& DownloadTable::Of(const HistoryReading& reading) const {
    const auto it = m_byId.find(reading.downloadId);
    // A reading whose download id is not in the table gets default-constructed facts instead of
    // failing.
    return it == m_byId.end() ? m_unknown : it->second;
}

bool IsGap(time64 earlier, time64 later, span64 laterInterval) {
    // In integers, 2Δ > 3×interval is Δ > 1.5×interval: with interval 600, readings 900 apart are
    // no gap, 901 apart are.
    return 2 * (later - earlier) > 3 * laterInterval;
}

namespace {

int SlotOf(Quantity q, Side s) {
    // Slots 0 to 3: temperature above, temperature below, humidity above, humidity below.
    return (q == Quantity::kHumidity ? 2 : 0) + (s == Side::kBelow ? 1 : 0);
}

}  // namespace

void ExcursionFinder::Close(int slot) {
    if (!m_isOpen[slot]) return;
    m_done.push_back(m_open[slot]);
    m_isOpen[slot] = false;
}

void ExcursionFinder::Track(int slot, int loggerId, Quantity q, Side side, float value, float limit,
                            const HistoryReading& h, span64 interval) {
    ArchiveExcursion& e = m_open[slot];
    // A run takes its limit, first time and starting extreme from the reading that opens it; later
    // readings only extend last, readings, duration and extreme.
    if (!m_isOpen[slot]) {
        e = ArchiveExcursion{};
        e.loggerId = loggerId;
        e.quantity = q;
        e.side = side;
        e.limit = limit;
        e.first = h.reading.time;
        e.extreme = value;
        m_isOpen[slot] = true;
    }
    e.last = h.reading.time;
    ++e.readings;
    // Each reading adds its own download's interval, so a run across downloads of different
    // intervals sums them.
    e.duration += interval;
    e.extreme = side == Side::kAbove ? std::max(e.extreme, value) : std::min(e.extreme, value);
}

void ExcursionFinder::Add(const HistoryReading& h) {
    const DownloadFacts& d = m_downloads.Of(h);
    // m_lastLogger starts at -1, so the first reading closes the slots, none of them open yet. The
    // gap is measured against this reading's download interval.
    if (h.loggerId != m_lastLogger || IsGap(m_lastTime, h.reading.time, d.interval)) {
        for (int slot = 0; slot < 4; ++slot) Close(slot);
    }
    m_lastLogger = h.loggerId;
    m_lastTime = h.reading.time;
    struct Series {
        Quantity q;
        float value;
        bool on;
        float lower, upper;
    };
    const Series series[2] = {
        {Quantity::kTemperature, h.reading.temp, d.limits.tempOn, d.limits.tempLower,
         d.limits.tempUpper},
        {Quantity::kHumidity, h.reading.humi, d.limits.humiOn, d.limits.humiLower,
         d.limits.humiUpper},
    };
    for (const Series& s : series) {
        if (!ReadingValid(s.value)) continue;  // missing: neither counts nor breaks a run
        const LimitSide where = SideOfLimits(s.value, s.on, s.lower, s.upper);
        const int above = SlotOf(s.q, Side::kAbove), below = SlotOf(s.q, Side::kBelow);
        // A reading on one side closes the other side's run of the same quantity, so a jump across
        // the range ends one run and starts another.
        if (where == LimitSide::kAbove)
            Track(above, h.loggerId, s.q, Side::kAbove, s.value, s.upper, h, d.interval);
        else
            Close(above);
        if (where == LimitSide::kBelow)
            Track(below, h.loggerId, s.q, Side::kBelow, s.value, s.lower, h, d.interval);
        else
            Close(below);
    }
}

std::vector<ArchiveExcursion> ExcursionFinder::Finish() {
    for (int slot = 0; slot < 4; ++slot) Close(slot);
    // Runs land in m_done in the order they close, not start; the sort puts them in order of
    // logger and first reading. Being stable, it keeps runs with equal logger and start in closing
    // order.
    std::stable_sort(m_done.begin(), m_done.end(), [](const auto& a, const auto& b) {
        return a.loggerId != b.loggerId ? a.loggerId < b.loggerId : a.first < b.first;
    });
    return std::move(m_done);
}

std::vector<HistoryStretch> SplitIntoStretches(const std::vector<HistoryReading>& readings,
                                               const DownloadTable& downloads) {
    std::vector<HistoryStretch> stretches;
    for (size_t i = 0; i < readings.size(); ++i) {
        const span64 interval = downloads.Of(readings[i]).interval;
        // A reading joins only where the last stretch has its interval and lies exactly one
        // interval before it; i - 1 is valid since a stretch exists only once i > 0. With interval
        // 600, times 0, 600, 1200, 1900 give stretches [0,3) and [3,4).
        const bool joins = !stretches.empty() && stretches.back().interval == interval &&
                           readings[i].reading.time - readings[i - 1].reading.time == interval;
        if (joins)
            stretches.back().end = i + 1;
        else
            stretches.push_back({i, i + 1, interval});
    }
    return stretches;
}

QString QuantityName(Quantity q) {
    return q == Quantity::kTemperature ? QStringLiteral("temperature") : QStringLiteral("humidity");
}

QString SideName(Side s) {
    return s == Side::kAbove ? QStringLiteral("above") : QStringLiteral("below");
}
