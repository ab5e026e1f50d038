// Any reply a USB device delivers (any length, any content) is decoded or refused without
// reading or writing outside the reply buffer and the recording.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fakes.h"
#include "link/logger_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    static NullLinkEvents events;
    // A device that answers every read with the echo of the command it was sent and the input,
    // whole, whatever was asked; the chip may report any count sent.
    EchoCh375 usb;
    usb.data = data;
    usb.size = size;
    if (size > 0) usb.reportedSent = data[0] % 16;
    CLoggerLink link(*recording, usb, events);
    for (int kind = 0; kind <= 4; ++kind) {
        recording->m_kind = kind;
        link.ReadSummary(kind & 1);
        if (recording->m_count < 0 || recording->m_count > kMaxReadings) std::abort();
    }
    float values[80];
    link.ReadBlock(0, size > 0 ? data[0] % 140 : 0, values);
    std::uint8_t description[60] = {};
    link.ReadDescription(description, 50);
    int runState = 0, battery = 0;
    link.ReadStatus(runState, battery);
    return 0;
}
