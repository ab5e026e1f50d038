// Any reply a USB device delivers (any length, any content) is decoded or refused without
// reading or writing outside the reply buffer and the recording.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/logger_link.h"

namespace {

struct NoEvents : LinkEvents {
    void PostToMain(int, long long, long long) override {}
    void PostToConfig(int, long long, long long) override {}
};

// A device that answers every read with the fuzz input, echoing the command it was sent.
struct FuzzUsb : Ch375Driver {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t lastWrite[64] = {};
    Ch375Handle OpenDevice(unsigned) override { return 1; }
    void CloseDevice(unsigned) override {}
    unsigned long ResetDevice(unsigned) override { return 1; }
    unsigned long GetDrvVersion() override { return 1; }
    unsigned long GetUsbID(unsigned) override { return 1; }
    bool SetTimeoutEx(unsigned, unsigned long, unsigned long, unsigned long,
                      unsigned long) override {
        return true;
    }
    bool WriteData(unsigned, const void* frame, std::uint32_t* length) override {
        std::memcpy(lastWrite, frame, std::min<std::size_t>(*length, 64));
        if (size > 0) *length = data[0] % 16;  // the chip may report any count sent
        return true;
    }
    bool ReadData(unsigned, void* buffer, std::uint32_t* length) override {
        const std::size_t n = std::min<std::size_t>(*length, size);
        std::memcpy(buffer, lastWrite, std::min<std::size_t>(n, 7));
        if (n > 7) std::memcpy(static_cast<std::uint8_t*>(buffer) + 7, data, n - 7);
        *length = std::uint32_t(size > 200 ? size : n);  // now and then more than asked
        return true;
    }
    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    static NoEvents events;
    FuzzUsb usb;
    usb.data = data;
    usb.size = size;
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
