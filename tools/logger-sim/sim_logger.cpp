/*
 * Holds a simulated logger: identity, description, times, limits, statistics and the readings as
 * 16-bit hundredths. It is built from a recording read from a file or generated, and the servers
 * query and change it under one mutex. Public members take the lock and call the Locked helpers,
 * which expect it to be held. Without a mission the logger keeps a fixed recording; after
 * StartMission its count, run state and stop time follow a clock made of the computer clock plus
 * the offset SetClock stores, and Stop freezes the mission back into a fixed recording. ReadMemory
 * exposes the readings as byte-addressed memory.
 */
#include "sim_logger.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "link/wire.h"
#include "platform/codepage.h"
#include "recording/recording_file.h"

int SimCapacity(int kind) {
    return KindCapacity(kind);
}

// Kinds without a serial run state report 1 whenever readings exist: with count 3 the code is 1,
// whatever runState holds. Only an empty logger falls back to runState.
int SimSummary::StatusCode() const {
    if (!KindInfo(kind).serialRunState) return count > 0 ? 1 : runState;
    return runState;
}

namespace {

// Cuts to length, then pads with fill: "AB" at length 4 with ' ' becomes "AB  ".
QByteArray Sized(QByteArray bytes, int length, char fill) {
    bytes.truncate(length);
    if (bytes.size() < length) bytes.append(length - bytes.size(), fill);
    return bytes;
}

time64 ComputerClock() {
    return time64(std::time(nullptr));
}

struct Statistics {
    std::int16_t max = 0, min = 0, avg = 0;
};

// Every stride-th value from first, over count readings.
Statistics Evaluate(const std::vector<std::int16_t>& values, int first, int stride, int count) {
    Statistics s;
    // With no readings every statistic stays 0.
    if (count <= 0) return s;
    long long sum = 0;
    // Starts at the opposite ends of the 16-bit range, so the first value replaces both.
    int max = -32768, min = 32767;
    for (int i = 0; i < count; ++i) {
        // Readings are stored interleaved for pair kinds, so first 0 with stride 2 visits
        // temperatures and first 1 visits humidities.
        const int v = values[std::size_t(first + i * stride)];
        sum += v;
        max = std::max(max, v);
        min = std::min(min, v);
    }
    s.max = std::int16_t(max);
    s.min = std::int16_t(min);
    // llround rounds halves away from zero: 10 and 11 average 10.5, giving 11; -10 and -11 give
    // -11.
    s.avg = std::int16_t(std::llround(double(sum) / count));
    return s;
}

}  // namespace

// m_kind is set from the identity before the body runs, because every KindInfo test below depends
// on it.
SimLogger::SimLogger(const CRecording& r) : m_kind(KindFromIdentity(r.m_id)) {
    m_identity = Sized(r.m_id.toLatin1(), kSimIdentityLength, ' ');
    m_description =
        Sized(ToCodePage936(r.m_description, kSimDescriptionLength), kSimDescriptionLength, '\0');
    m_start = r.m_startTime;
    m_stop = r.m_stopTime;
    // Divides by 60, rounding halves up, and never goes below 1: 90 gives 2, while 20 gives 0 and
    // is raised to 1.
    m_intervalMinutes = int(std::max<span64>((r.m_interval + 30) / 60, 1));
    // Kinds without alarm limits, or without humidity, leave those fields as initialized.
    if (KindInfo(m_kind).alarmLimits) {
        m_tempUpper = wire::RoundToHundredths(r.m_tempUpper);
        m_tempLower = wire::RoundToHundredths(r.m_tempLower);
    }
    if (KindInfo(m_kind).humidity) {
        m_humiUpper = wire::RoundToHundredths(r.m_humiUpper);
        m_humiLower = wire::RoundToHundredths(r.m_humiLower);
        m_humiMax = wire::RoundToHundredths(r.m_humiMax);
        m_humiMin = wire::RoundToHundredths(r.m_humiMin);
        m_humiAvg = wire::RoundToHundredths(r.m_humiAvg);
    }
    m_tempMax = wire::RoundToHundredths(r.m_tempMax);
    m_tempMin = wire::RoundToHundredths(r.m_tempMin);
    m_tempAvg = wire::RoundToHundredths(r.m_tempAvg);

    // The clamp bounds how many entries of m_temps and m_humis the loop reads.
    m_count = std::clamp(r.m_count, 0, kMaxReadings);
    const bool pairs = KindInfo(m_kind).humidity;
    m_values.reserve(std::size_t(m_count) * (pairs ? 2 : 1));
    for (int i = 0; i < m_count; ++i) {
        m_values.push_back(wire::RoundToHundredths(r.m_temps[i]));
        if (pairs) m_values.push_back(wire::RoundToHundredths(r.m_humis[i]));
    }
}

std::unique_ptr<SimLogger> SimLogger::Generate(const SampleSpec& spec) {
    auto recording = std::make_unique<CRecording>();
    GenerateSampleRecording(*recording, spec);
    return std::make_unique<SimLogger>(*recording);
}

std::unique_ptr<SimLogger> SimLogger::Load(const QString& path, QString* error) {
    auto recording = std::make_unique<CRecording>();
    CRecordingFile file(*recording);
    if (!file.Open(path, CRecordingFile::kModeRead)) {
        if (error) *error = QStringLiteral("cannot open %1").arg(path);
        return nullptr;
    }
    // The file is closed before the result is checked, so both failure paths leave it closed.
    const bool read = file.ReadRecording().ok();
    file.Close();
    if (!read) {
        if (error) *error = QStringLiteral("%1 is not a valid recording file").arg(path);
        return nullptr;
    }
    return std::make_unique<SimLogger>(*recording);
}

QByteArray SimLogger::Identity() const {
    std::lock_guard lock(m_mutex);
    return m_identity;
}

// Caller holds m_mutex.
time64 SimLogger::ClockLocked() const {
    return ComputerClock() + m_clockOffset;
}

// On a mission the first reading is taken at the start and one more each interval, up to the
// kind's capacity. With a 5-minute interval and the clock 12 minutes past the start: 720 / 300 =
// 2, plus 1 gives 3.
int SimLogger::CountLocked() const {
    if (!m_mission) return m_count;
    const time64 now = ClockLocked();
    if (now < m_start) return 0;
    const span64 readings = (now - m_start) / (span64(m_intervalMinutes) * 60) + 1;
    return int(std::min<span64>(readings, SimCapacity(m_kind)));
}

// A mission that is not started stays so; otherwise it reads as delayed until the clock reaches
// the start.
int SimLogger::RunStateLocked() const {
    if (!m_mission || m_runState == kSimNotStarted) return m_runState;
    return ClockLocked() < m_start ? kSimStartDelayed : kSimStarted;
}

int SimLogger::Count() const {
    std::lock_guard lock(m_mutex);
    return CountLocked();
}

SimSummary SimLogger::Summary() const {
    std::lock_guard lock(m_mutex);
    SimSummary s;
    s.kind = m_kind;
    s.identity = m_identity;
    s.start = m_start;
    s.intervalMinutes = m_intervalMinutes;
    s.tempUpper = m_tempUpper;
    s.tempLower = m_tempLower;
    s.humiUpper = m_humiUpper;
    s.humiLower = m_humiLower;
    s.count = CountLocked();
    s.runState = RunStateLocked();
    s.battery = m_battery;
    if (m_mission) {
        // Up to the last reading; before the first one the clock, which lies before the start.
        s.stop =
            s.count > 0 ? m_start + span64(s.count - 1) * m_intervalMinutes * 60 : ClockLocked();
    } else {
        s.stop = m_stop;
    }
    // StartMission turns this on and nothing shown turns it off, so after a mission, even a
    // stopped one, the statistics come from the readings counted so far.
    if (m_computeStatistics) {
        const bool pairs = KindInfo(m_kind).humidity;
        // Uses s.count, not the size of m_values: a mission holds a whole capacity of readings,
        // but only those already taken count.
        const Statistics t = Evaluate(m_values, 0, pairs ? 2 : 1, s.count);
        s.tempMax = t.max;
        s.tempMin = t.min;
        s.tempAvg = t.avg;
        if (pairs) {
            const Statistics h = Evaluate(m_values, 1, 2, s.count);
            s.humiMax = h.max;
            s.humiMin = h.min;
            s.humiAvg = h.avg;
        }
    } else {
        s.tempMax = m_tempMax;
        s.tempMin = m_tempMin;
        s.tempAvg = m_tempAvg;
        s.humiMax = m_humiMax;
        s.humiMin = m_humiMin;
        s.humiAvg = m_humiAvg;
    }
    return s;
}

int SimLogger::RunState() const {
    std::lock_guard lock(m_mutex);
    return RunStateLocked();
}

void SimLogger::SetRunState(int state) {
    std::lock_guard lock(m_mutex);
    m_runState = state;
}

int SimLogger::Battery() const {
    std::lock_guard lock(m_mutex);
    return m_battery;
}

void SimLogger::SetBattery(int level) {
    std::lock_guard lock(m_mutex);
    m_battery = level;
}

QByteArray SimLogger::Description() const {
    std::lock_guard lock(m_mutex);
    return m_description;
}

void SimLogger::SetDescription(const QByteArray& bytes) {
    std::lock_guard lock(m_mutex);
    m_description = Sized(bytes, kSimDescriptionLength, '\0');
}

void SimLogger::SetLimits(std::int16_t tempUpper, std::int16_t tempLower, std::int16_t humiUpper,
                          std::int16_t humiLower) {
    std::lock_guard lock(m_mutex);
    m_tempUpper = tempUpper;
    m_tempLower = tempLower;
    m_humiUpper = humiUpper;
    m_humiLower = humiLower;
}

time64 SimLogger::Clock() const {
    std::lock_guard lock(m_mutex);
    return ClockLocked();
}

// Stores only the difference, so the simulated clock keeps advancing with the computer's.
void SimLogger::SetClock(time64 t) {
    std::lock_guard lock(m_mutex);
    m_clockOffset = t - ComputerClock();
}

// A mission is frozen at the readings taken so far. An unfinished recording gets a stop no earlier
// than its last reading's time. Either way the logger ends not started.
void SimLogger::Stop() {
    std::lock_guard lock(m_mutex);
    if (m_mission) {
        m_count = CountLocked();
        m_stop = ClockLocked();
        m_mission = false;
    } else if (m_runState != kSimNotStarted) {
        // With no readings, last is the start itself.
        const time64 last = m_start + span64(std::max(m_count - 1, 0)) * m_intervalMinutes * 60;
        m_stop = std::max(ClockLocked(), last);
    }
    m_runState = kSimNotStarted;
}

void SimLogger::StartMission(const SimMission& mission) {
    // The readings to come are drawn up front, as many as the memory holds.
    SampleSpec spec;
    spec.kind = m_kind;
    spec.count = SimCapacity(m_kind);
    // An interval below 1 is raised to 1, and the same value is kept in m_intervalMinutes.
    spec.intervalMinutes = std::max(mission.intervalMinutes, 1);
    BreakDownLocalTime(mission.start, spec.start);
    // Seeding from the start time makes the same start draw the same curve.
    spec.seed = std::uint32_t(mission.start);
    auto curve = std::make_unique<CRecording>();
    GenerateSampleRecording(*curve, spec);
    const bool pairs = KindInfo(m_kind).humidity;
    std::vector<std::int16_t> values;
    values.reserve(std::size_t(spec.count) * (pairs ? 2 : 1));
    for (int i = 0; i < spec.count; ++i) {
        values.push_back(wire::RoundToHundredths(curve->m_temps[i]));
        if (pairs) values.push_back(wire::RoundToHundredths(curve->m_humis[i]));
    }

    // The curve is drawn before the lock is taken, so the lock is held only while the state is
    // swapped.
    std::lock_guard lock(m_mutex);
    m_values = std::move(values);
    m_start = mission.start;
    // Zero while the mission runs; Summary derives the stop from the clock instead, and Stop sets
    // it.
    m_stop = 0;
    m_intervalMinutes = spec.intervalMinutes;
    if (KindInfo(m_kind).alarmLimits) {
        m_tempUpper = mission.tempUpper;
        m_tempLower = mission.tempLower;
    }
    if (KindInfo(m_kind).humidity) {
        m_humiUpper = mission.humiUpper;
        m_humiLower = mission.humiLower;
    }
    m_computeStatistics = true;
    m_mission = true;
    m_runState = kSimStarted;
}

// Each stored value fills two bytes, so value i lies at addresses 2i and 2i+1. For 0x1234 at index
// 0, big-endian gives 0x12 at address 0 and 0x34 at address 1; little-endian swaps them.
void SimLogger::ReadMemory(std::uint32_t address, std::size_t n, bool bigEndian,
                           std::uint8_t* out) const {
    std::lock_guard lock(m_mutex);
    // Counts stored values over readings taken so far, so addresses past them, including a
    // mission's readings still to come, read as zero.
    const std::size_t used =
        std::size_t(CountLocked()) * std::size_t(KindInfo(m_kind).humidity ? 2 : 1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t a = std::size_t(address) + k;
        const std::size_t index = a / 2;
        if (index >= used) {
            out[k] = 0;
            continue;
        }
        const std::uint16_t v = std::uint16_t(m_values[index]);
        const bool highByte = (a % 2 == 0) == bigEndian;
        out[k] = std::uint8_t(highByte ? v >> 8 : v);
    }
}
