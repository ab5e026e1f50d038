// Any byte stream from a serial logger, cut into any chunks, leaves the parser consistent: the
// receive buffer stays within its bounds and every reading stays within the recording.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fakes.h"
#include "link/logger_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    static NullLinkEvents events;
    static NullCh375 usb;
    CLoggerLink link(*recording, usb, events);
    link.m_now = [] { return time64(1765000000); };
    // The first bytes choose the session state and how the stream is cut.
    recording->m_kind = data[0] % 5;
    recording->m_count = (data[1] * 257) % 60001;
    recording->m_shownCount = 0;
    link.SetDownloadMode((data[1] & 1) ? 2 : 0);
    link.SetPending(SerialCommand(data[2] % 9));
    const std::size_t chunk = 1 + data[2] % 97;
    for (std::size_t at = 3; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        link.OnReceived(data + at, int(n));
        if (link.ReceivedLength() < 0 || link.ReceivedLength() > CLoggerLink::kRxBufferSize)
            std::abort();
        if (recording->m_shownCount < 0 || recording->m_count < 0 ||
            recording->m_count > kMaxReadings)
            std::abort();
    }
    return 0;
}
