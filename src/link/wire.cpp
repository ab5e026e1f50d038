/*
 * Converts between the logger's wire bytes and plain values: 16-bit hundredths in two's complement
 * or sign and magnitude, six- and seven-byte time stamps, and the additive frame checksum.
 * Decoders only read and encoders only write at the pointer given, so callers size the buffers.
 */
#include "link/wire.h"

#include <cmath>
#include <cstring>

namespace wire {

float DecodeValue(std::uint8_t high, std::uint8_t low) {
    int v = high * 256 + low;
    // Takes the two's complement negation masked to 15 bits: 0xFF38 gives -200, so -2.00; 0x8000
    // masks to 0.
    if (v & 0x8000) v = -(((v ^ 0xFFFF) + 1) & 0x7FFF);
    return float(v) / 100.0f;
}

float DecodeSignMagnitude(std::uint8_t high, std::uint8_t low) {
    int v = (high & 0x7F) * 256 + low;
    if (high & 0x80) v = -v;
    return float(v) / 100.0f;
}

std::int16_t ToHundredths(double value) {
    const double h = std::trunc(value * 100.0);
    // The comparisons are negated so that NaN also fails them and saturates to -32768.
    if (!(h > -32768.0)) return -32768;
    if (!(h < 32767.0)) return 32767;
    return std::int16_t(h);
}

std::int16_t RoundToHundredths(double value) {
    const double h = std::round(value * 100.0);
    // Clamps at -32767, not -32768, so the range is symmetric.
    if (!(h > -32767.0)) return -32767;
    if (!(h < 32767.0)) return 32767;
    return std::int16_t(h);
}

std::uint16_t SignMagnitude(std::int16_t hundredths) {
    const int magnitude = std::abs(int(hundredths)) & 0x7FFF;
    return std::uint16_t(hundredths < 0 ? (0x8000 | magnitude) : magnitude);
}

namespace {

bool StampFieldsValid(const LocalFields& f) {
    return f.year >= 1900 && f.year <= 3000 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= 31 && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59;
}

}  // namespace

bool DecodeStamp(const std::uint8_t* p, LocalFields& f) {
    f.minute = p[0];
    f.hour = p[1];
    f.day = p[2];
    f.month = p[3];
    f.year = p[5] * 100 + p[4];
    // Stamps carry no seconds; DecodeClock overwrites this afterwards.
    f.second = 0;
    return StampFieldsValid(f);
}

void EncodeStamp(std::uint8_t* p, const LocalFields& f) {
    p[0] = std::uint8_t(f.minute);
    p[1] = std::uint8_t(f.hour);
    p[2] = std::uint8_t(f.day);
    p[3] = std::uint8_t(f.month);
    p[4] = std::uint8_t(f.year % 100);
    p[5] = std::uint8_t(f.year / 100);
}

void EncodeClock(std::uint8_t* p, const LocalFields& f) {
    p[0] = std::uint8_t(f.second);
    EncodeStamp(p + 1, f);
}

bool DecodeClock(const std::uint8_t* p, LocalFields& f) {
    const bool stamp = DecodeStamp(p + 1, f);
    // This must come after DecodeStamp, which zeroes the second.
    f.second = p[0];
    return stamp && f.second <= 59;
}

std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t s = 0;
    // Each byte is XORed in and then added: bytes 1, 1 give 2, then 4.
    for (std::size_t i = 0; i < count; ++i) s = (s ^ bytes[i]) + bytes[i];
    return s;
}

bool FrameChecksumGood(const std::uint8_t* frame) {
    // P is at byte 7. The checksum field starts right after the 8 + P bytes it covers.
    const std::size_t length = kFrameHeaderLength + frame[7];
    return Checksum(frame, length) == GetLE16(frame + length);
}

}  // namespace wire
