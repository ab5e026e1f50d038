// Any byte stream from a serial logger, cut into any chunks, leaves the parser consistent: the
// receive buffer stays within its bounds and every reading stays within the recording.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fakes.h"
#include "link/logger_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    static NullLinkEvents events;
    static NullCh375 usb;
    CLoggerLink link(*recording, usb, events);
    ReplaySerialInput(link, *recording, data, size, [&] {
        if (link.ReceivedLength() < 0 || link.ReceivedLength() > CLoggerLink::kRxBufferSize)
            std::abort();
        if (recording->m_shownCount < 0 || recording->m_count < 0 ||
            recording->m_count > kMaxReadings)
            std::abort();
    });
    return 0;
}
