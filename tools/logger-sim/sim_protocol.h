#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim_logger.h"

// The two lines a logger can be attached by.
enum class SimLine { kUsb, kSerial };

// Why a logger could not hold its recording over the line (its kind has no such line, its
// count does not fit the addresses); empty when it can.
QString SimRefusal(const SimSummary& summary, SimLine line);

// Misbehaviour on request. Each applies where the line has it: the serial line frames and
// paces its replies; USB delivers each reply whole, once, whatever was asked for.
struct SimFaults {
    bool silent = false;       // never answer
    bool badChecksum = false;  // serial: every checksum one off
    int junkBytes = 0;         // serial: bytes that are no frame before every reply
    bool split = false;        // serial: replies written in pieces with pauses between
    int removeAfter = 0;       // readings sent, then the logger is pulled out; 0 never
    bool realPace = false;     // serial: 9600 baud, about 1.04 ms a byte
    bool longReplies = false;  // USB: bytes beyond the whole reply delivered too
    bool cutReplies = false;   // USB: replies cut to what was asked for
};

// ---- USB ----

// The reply of the logger to a written command frame; empty for a command it does not answer
// (the description write, anything unknown). A block reply carries readings from byte 7 on.
struct SimUsbReply {
    std::vector<std::uint8_t> bytes;
    bool block = false;
};
SimUsbReply AnswerUsbFrame(SimLogger& logger, const std::uint8_t* frame, std::size_t length);

// ---- Serial line ----

// A reply frame: head, three subcommand or address bytes, payload length, payload, checksum.
std::vector<std::uint8_t> SerialFrame(const std::uint8_t* head, const std::uint8_t* sub,
                                      const std::uint8_t* payload, std::size_t length);

// One logger's side of the serial conversation: finds the program's commands in the bytes it
// receives, carries them out and queues the reply frames, and streams data frames after a data
// request. Not thread-safe; the serial server owns one.
class SimSerialSession {
  public:
    SimSerialSession(SimLogger& logger, const SimFaults& faults);

    void Receive(const std::uint8_t* bytes, std::size_t count);

    struct Output {
        std::vector<std::uint8_t> bytes;  // junk, if asked for, and one frame
        int readings = 0;                 // readings of the recording the frame carries
    };
    // The next bytes to send: pending replies first, then the data stream. False when there
    // is nothing to send.
    bool Next(Output& out);

  private:
    // Payload length of a command, by its bytes 0-6; -1 when they are no command.
    int PayloadLength(const std::uint8_t* head) const;
    void Handle(const std::uint8_t* frame, std::size_t length);
    void Queue(std::vector<std::uint8_t> frame, int readings = 0);
    std::vector<std::uint8_t> SummaryFrame(const std::uint8_t* sub) const;
    std::vector<std::uint8_t> ClockFrame(const std::uint8_t* sub) const;
    std::vector<std::uint8_t> DescriptionFrame() const;

    SimLogger& m_logger;
    const SimFaults m_faults;
    const int m_kind;
    std::vector<std::uint8_t> m_input;
    std::deque<Output> m_replies;
    bool m_streaming = false;
    std::uint64_t m_streamNext = 0;  // byte address of the next data frame
    std::uint32_t m_junkSeed = 12345;
};
