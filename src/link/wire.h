#pragma once

#include <cstddef>
#include <cstdint>

#include "recording/local_time.h"

// Byte-level encodings shared by the logger link and the simulated logger.
namespace wire {

// Readings and limits: 16-bit two's complement in hundredths. 0x8000 decodes as 0.
float DecodeValue(std::uint8_t high, std::uint8_t low);
// Kind-1 USB limits: sign and magnitude, bit 15 the sign.
float DecodeSignMagnitude(std::uint8_t high, std::uint8_t low);

// Hundredths of a value, truncated toward zero, as the configuration records carry them.
std::int16_t ToHundredths(double value);
// Hundredths rounded to the nearest, as a logger measures (the simulated logger uses it).
std::int16_t RoundToHundredths(double value);
std::uint16_t SignMagnitude(std::int16_t hundredths);

inline void PutBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline std::uint16_t GetBE16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::uint16_t GetLE16(const std::uint8_t* p) {
    return std::uint16_t(p[1] << 8 | p[0]);
}

// Summary time stamps: minute, hour, day, month, year % 100, century (6 bytes); seconds are 0.
// Valid for years 1900..3000, month 1..12, day 1..31, hour 0..23, minute 0..59.
bool DecodeStamp(const std::uint8_t* p, LocalFields& fields);
void EncodeStamp(std::uint8_t* p, const LocalFields& fields);

// Clock layout of records and clock replies: second, minute, hour, day, month, year % 100,
// century (7 bytes).
void EncodeClock(std::uint8_t* p, const LocalFields& fields);
bool DecodeClock(const std::uint8_t* p, LocalFields& fields);  // also checks second 0..59

// Serial frames: head FF + 3 code bytes, 3 subcommand/address bytes, payload length P at byte 7,
// P payload bytes, then a 16-bit little-endian checksum over bytes 0 .. 7+P.
constexpr std::size_t kFrameHeaderLength = 8;
std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t count);
// True when the 16-bit field after the frame's bytes 0 .. 7+P equals the checksum; the caller
// makes sure 10 + P bytes are there.
bool FrameChecksumGood(const std::uint8_t* frame);

// ---- USB: the program writes a 7-byte command (a configuration or clock record starts with
// one); the logger answers with the command echoed and its reply body. ----
constexpr std::uint8_t kUsbSummary[7] = {0xC3, 's', 'u', 'm', 0, 0, 0};
constexpr std::uint8_t kUsbSummaryStop[7] = {0xC3, 's', 'u', 'm', 'S', 'T', 0};
constexpr std::uint8_t kUsbStatus[7] = {0xC6, 'B', 'A', 'T', 0, 0, 0};
// Then the byte address (big-endian) and the byte count.
constexpr std::uint8_t kUsbBlockHead[4] = {0xC2, 'R', '4', 0xA2};
constexpr std::uint8_t kUsbSettingsHead[7] = {0xC5, 0xBA, 0x51, 0x17, 0, 0, 0};
constexpr std::uint8_t kUsbDescriptionWrite[7] = {0xCA, 'D', 'E', 'S', 0, 0, 0};
constexpr std::uint8_t kUsbDescriptionRead[7] = {0xC9, 'D', 'E', 'S', 0, 0, 0};
// Positions in a status reply.
constexpr int kUsbStatusRunState = 5;
constexpr int kUsbStatusBattery = 6;
// A settings write of this length sets the clock (identity 7-17, clock at 18, model code 25).
constexpr int kUsbClockRecordLength = 26;
constexpr int kUsbClockRecordTime = 18;
constexpr int kUsbClockRecordModel = 25;
// Bytes of readings one download step asks for: 16 temperatures or 8 pairs.
constexpr int kUsbBlockBytes = 32;

// Description bytes in the logger (code page 936, zero-padded).
constexpr int kDescriptionLength = 50;

// ---- Serial line: the program writes head (4 bytes) + subcommand (3 bytes) + payload; the
// logger answers in frames (see kFrameHeaderLength). ----
constexpr std::uint8_t kHeadSummary[4] = {0xFF, 0xCF, 0xBF, 0x5F};
constexpr std::uint8_t kHeadData[4] = {0xFF, 0x5E, 0xBE, 0x6E};
constexpr std::uint8_t kHeadClock[4] = {0xFF, 0xBD, 0x5D, 0x7D};
constexpr std::uint8_t kHeadUnused[4] = {0xFF, 0xB8, 0x68, 0xC8};
constexpr std::uint8_t kHeadDescription[4] = {0xFF, 0xCA, 0x7A, 0xEA};
constexpr std::uint8_t kHeadConfiguration[4] = {0xFF, 0xBB, 0x5B, 0x7B};
constexpr std::uint8_t kHeadDescriptionWrite[4] = {0xFF, 0x5C, 0x7C, 0xEC};

// Subcommands (bytes 4-6).
constexpr std::uint8_t kSubNone[3] = {0x00, 0x00, 0x00};
constexpr std::uint8_t kSubSummaryStop[3] = {'S', 'T', 0x00};
constexpr std::uint8_t kSubDescriptionRead[3] = {0xBA, 0x6A, 0x5A};
constexpr std::uint8_t kSubConfiguration[3] = {0xCB, 0x00, 0x00};
constexpr std::uint8_t kSubDescriptionWrite[3] = {0xBC, 0x6C, 0x7C};
constexpr std::uint8_t kClockSet[3] = {0x00, 0x00, 0x00};
constexpr std::uint8_t kClockPoll[3] = {0x7D, 0xBD, 0x5D};
constexpr std::uint8_t kClockStop[3] = {0x8D, 0x9D, 0x6D};

// A data request carries the byte address (little-endian) and a code: kDataStream starts the
// stream there, kDataKeepUp tells the logger the program keeps up.
constexpr std::uint8_t kDataStream = 0xFF;
constexpr std::uint8_t kDataKeepUp = 0x20;

// Payload lengths of the program's commands.
constexpr int kSerialConfigPayload = 35;  // frame positions 7..41
constexpr int kSerialStopPayload = 10;    // carries nothing the logger reads

// Payload lengths of the logger's clock replies: kind 2 a status code and the clock; kinds 3
// and 4 two bytes, the clock, run state and battery.
constexpr int kClockReplyShort = 8;
constexpr int kClockReplyLong = 11;

// The 7-byte head of a command.
inline void PutCommandHead(std::uint8_t* p, const std::uint8_t* head, const std::uint8_t* sub) {
    for (int i = 0; i < 4; ++i) p[i] = head[i];
    for (int i = 0; i < 3; ++i) p[4 + i] = sub[i];
}

}  // namespace wire
