/*
 * Builds byte records for the logger: configuration records for USB and serial, the USB clock
 * record, the description record and the serial clock payload. PutConfigFields lays a
 * ConfigSettings onto a ConfigLayout's offsets, turning typed limits into rounded hundredths of
 * degrees C, and the two configuration builders differ in size, identity length and byte order.
 * TypedNumber and LimitFitsRecord parse and check typed limits before they are encoded.
 */
#include "link/records.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "link/wire.h"
#include "platform/codepage.h"
#include "recording/logger_kind.h"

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

// To the nearest hundredth: truncating turned 0.29 (28.999... hundredths in binary) into 0.28,
// and a limit shown in degrees F and read back lost a hundredth the same way.
std::int16_t TempLimitHundredths(double typed, bool fahrenheit) {
    // Example: 98.6 typed in degrees F gives (98.6 - 32) / 1.8 = 37 degrees, stored as 3700
    // hundredths.
    return wire::RoundToHundredths(fahrenheit ? (typed - 32.0) / 1.8 : typed);
}

bool LimitFitsRecord(double typed, bool fahrenheit) {
    const double degrees = fahrenheit ? (typed - 32.0) / 1.8 : typed;
    // The same conversion as TempLimitHundredths, checked before the cast to 16 bits: 327.68
    // degrees C rounds to 32768 and fails, and a NaN or infinite input fails the isfinite test.
    const double hundredths = std::round(degrees * 100.0);
    return std::isfinite(hundredths) && std::fabs(hundredths) <= 32767.0;
}

double TypedNumber(const QString& text) {
    // Optional whitespace, sign, digits with an optional point or a point before digits, then an
    // optional exponent; a bare sign or a bare point does not match and gives 0.
    static const QRegularExpression number(QStringLiteral(
        "^[ \\t\\n\\v\\f\\r]*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return 0.0;
    // Only a number out of range fails here: beyond the largest it is infinite, as atof's
    // HUGE_VAL, and below the smallest 0.
    return QLocale::c().toDouble(m.capturedView(1));
}

namespace {

void PutLimit(std::uint8_t* p, std::int16_t hundredths, bool signMagnitude, bool bigEndian) {
    const std::uint16_t v =
        signMagnitude ? wire::SignMagnitude(hundredths) : std::uint16_t(hundredths);
    if (bigEndian)
        wire::PutBE16(p, v);
    else
        wire::PutLE16(p, v);
}

// Fills the fields of a configuration record (bytes 0-6 left for the head) at the layout's
// positions.
void PutConfigFields(std::uint8_t* r, const ConfigLayout& l, const ConfigSettings& s, time64 now,
                     bool bigEndian) {
    // A start already in the past is replaced by now, so the record never carries a start earlier
    // than its own clock.
    PutTime(r + l.start, std::max(s.start, now));
    PutTime(r + l.now, now);
    PutLimit(r + l.interval, std::int16_t(s.intervalMinutes), false, bigEndian);
    PutLimit(r + l.tempUpper, TempLimitHundredths(s.tempUpper, s.fahrenheit), l.signMagnitudeLimits,
             bigEndian);
    PutLimit(r + l.tempLower, TempLimitHundredths(s.tempLower, s.fahrenheit), l.signMagnitudeLimits,
             bigEndian);
    if (l.humiUpper >= 0)
        PutLimit(r + l.humiUpper, TempLimitHundredths(s.humiUpper, false), false, bigEndian);
    if (l.humiLower >= 0)
        PutLimit(r + l.humiLower, TempLimitHundredths(s.humiLower, false), false, bigEndian);
}

}  // namespace

std::vector<std::uint8_t> BuildUsbConfigRecord(int kind, const ConfigSettings& s, time64 now) {
    const ConfigLayout& l = KindInfo(kind).config;
    // At least 7 bytes so the command header always fits; a kind whose usbLength is 0 gets only
    // that zeroed head.
    std::vector<std::uint8_t> r(std::size_t(std::max(l.usbLength, 7)), 0);
    if (l.usbLength == 0) return r;
    PutIdentity(&r[7], s.id, 11);
    PutConfigFields(r.data(), l, s, now, true);
    return r;
}

std::vector<std::uint8_t> BuildSerialConfigPayload(const ConfigSettings& s, time64 now) {
    // The payload is the frame from position 7 on.
    constexpr int kHead = 7;
    // Built at frame positions so the serial layout's offsets, which count from the frame start,
    // apply unchanged; the 7 head bytes are cut off on return.
    std::vector<std::uint8_t> frame(std::size_t(kHead + wire::kSerialConfigPayload), 0);
    PutIdentity(&frame[kSerialConfigIdentity], s.id, 4);
    PutConfigFields(frame.data(), SerialConfigLayout(), s, now, false);
    return std::vector<std::uint8_t>(frame.begin() + kHead, frame.end());
}

int ClockModelCode(const QString& id) {
    // Characters at indices 1 and 2: an id whose second and third characters are "50" yields 10,
    // and an id too short for the pair yields kNoClockModel.
    const QString pair = id.mid(1, 2);
    if (pair == QLatin1String("25")) return 5;
    if (pair == QLatin1String("50")) return 10;
    if (pair == QLatin1String("99")) return 20;
    return kNoClockModel;
}

std::optional<std::vector<std::uint8_t>> BuildUsbClockRecord(const QString& id, time64 now) {
    const int model = ClockModelCode(id);
    if (model == kNoClockModel) return std::nullopt;
    std::vector<std::uint8_t> r(wire::kUsbClockRecordLength, 0);
    PutIdentity(&r[7], id, 11);
    PutTime(&r[wire::kUsbClockRecordTime], now);
    r[wire::kUsbClockRecordModel] = std::uint8_t(model);
    return r;
}

std::vector<std::uint8_t> BuildDescriptionRecord(const QString& description) {
    const QByteArray bytes = ToCodePage936(description, kDescriptionRecordLength);
    std::vector<std::uint8_t> r(kDescriptionRecordLength, 0);
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

std::vector<std::uint8_t> SerialClockPayload(int kind, time64 now) {
    // The clock fills the payload's end; longer payloads lead with zero bytes.
    const int length = KindInfo(kind).serialClockPayload;
    std::vector<std::uint8_t> p(std::size_t(length), 0);
    // Example: a 10-byte payload gets three zero bytes and then the clock at 3..9; a 7-byte
    // payload is only the clock; a shorter one stays all zero.
    if (length >= 7) PutTime(p.data() + (length - 7), now);
    return p;
}
