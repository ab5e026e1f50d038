#include "link/records.h"

#include <algorithm>

#include "link/wire.h"
#include "platform/codepage.h"

namespace {

void PutTime(std::uint8_t* p, time64 t) {
    LocalFields f;
    BreakDownLocalTime(t, f);
    wire::EncodeClock(p, f);
}

void PutIdentity(std::uint8_t* p, const QString& id, int count) {
    for (int i = 0; i < count; ++i) p[i] = i < id.size() ? std::uint8_t(id[i].unicode()) : 0;
}

}  // namespace

std::int16_t TempLimitHundredths(double typed, bool fahrenheit) {
    return wire::ToHundredths(fahrenheit ? (typed - 32.0) / 1.8 : typed);
}

std::vector<std::uint8_t> BuildUsbConfigRecord(int kind, const ConfigSettings& s, time64 now) {
    const time64 start = std::max(s.start, now);
    const std::int16_t upper = TempLimitHundredths(s.tempUpper, s.fahrenheit);
    const std::int16_t lower = TempLimitHundredths(s.tempLower, s.fahrenheit);
    std::vector<std::uint8_t> r(kind == 4 ? 42 : 40, 0);
    PutIdentity(&r[7], s.id, 11);
    PutTime(&r[18], start);
    if (kind == 1) {
        wire::PutBE16(&r[25], std::uint16_t(s.intervalMinutes));
        wire::PutBE16(&r[27], wire::SignMagnitude(upper));
        wire::PutBE16(&r[29], wire::SignMagnitude(lower));
        PutTime(&r[31], now);
        return r;
    }
    PutTime(&r[25], now);
    wire::PutBE16(&r[32], std::uint16_t(s.intervalMinutes));
    wire::PutBE16(&r[34], std::uint16_t(upper));
    wire::PutBE16(&r[36], std::uint16_t(lower));
    wire::PutBE16(&r[38], std::uint16_t(wire::ToHundredths(s.humiUpper)));
    if (kind == 4) wire::PutBE16(&r[40], std::uint16_t(wire::ToHundredths(s.humiLower)));
    return r;
}

std::vector<std::uint8_t> BuildSerialConfigPayload(const ConfigSettings& s, time64 now) {
    // Indexes are frame positions minus the 7-byte head.
    constexpr int kHead = 7;
    std::vector<std::uint8_t> p(35, 0);
    PutIdentity(&p[14 - kHead], s.id, 4);
    PutTime(&p[18 - kHead], std::max(s.start, now));
    PutTime(&p[25 - kHead], now);
    wire::PutLE16(&p[32 - kHead], std::uint16_t(s.intervalMinutes));
    wire::PutLE16(&p[34 - kHead], std::uint16_t(TempLimitHundredths(s.tempUpper, s.fahrenheit)));
    wire::PutLE16(&p[36 - kHead], std::uint16_t(TempLimitHundredths(s.tempLower, s.fahrenheit)));
    wire::PutLE16(&p[38 - kHead], std::uint16_t(wire::ToHundredths(s.humiUpper)));
    wire::PutLE16(&p[40 - kHead], std::uint16_t(wire::ToHundredths(s.humiLower)));
    return p;
}

int ClockModelCode(const QString& id) {
    const QString pair = id.mid(1, 2);
    if (pair == QLatin1String("25")) return 5;
    if (pair == QLatin1String("50")) return 10;
    if (pair == QLatin1String("99")) return 20;
    return 30;
}

std::optional<std::vector<std::uint8_t>> BuildUsbClockRecord(const QString& id, time64 now) {
    const int model = ClockModelCode(id);
    if (model == 30) return std::nullopt;
    std::vector<std::uint8_t> r(26, 0);
    PutIdentity(&r[7], id, 11);
    PutTime(&r[18], now);
    r[25] = std::uint8_t(model);
    return r;
}

std::vector<std::uint8_t> BuildDescriptionRecord(const QString& description) {
    const QByteArray bytes = ToCodePage936(description, kDescriptionRecordLength);
    std::vector<std::uint8_t> r(kDescriptionRecordLength, 0);
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

std::vector<std::uint8_t> SerialClockPayload(int kind, time64 now) {
    std::vector<std::uint8_t> p;
    if (kind == 2) {
        p.resize(7);
        PutTime(p.data(), now);
    } else if (kind == 3 || kind == 4) {
        p.assign(10, 0);
        PutTime(p.data() + 3, now);
    }
    return p;
}
