// Cost of the link's work: parsing a serial data stream of 60000 readings, decoding a USB
// summary and building the records written into a logger.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fakes.h"
#include "link/logger_link.h"
#include "link/records.h"
#include "link/wire.h"

namespace {

// Answers every read with a kind-4 summary.
CannedCh375 SummaryUsb() {
    CannedCh375 usb;
    usb.reply = {0xC3, 's', 'u', 'm', 0, 0,   0,  'U', 'T', 'H', '0', '0', '0', '1',
                 '2',  '3', '4', '5', 0, 30,  8,  5,   3,   20,  20,  0,   30,  8,
                 6,    3,   20,  20,  0, 5,   9,  196, 253, 243, 31,  64,  11,  184,
                 8,    162, 255, 56,  3, 232, 27, 88,  15,  160, 21,  124, 0,   80};
    return usb;
}

// Builds the serial stream as frames of 32 readings each, and the last frame still carries 32 even
// when readings is not a multiple of 32.
std::vector<std::uint8_t> DataStream(int readings) {
    std::vector<std::uint8_t> stream;
    for (int first = 0; first < readings; first += 32) {
        // Each reading takes two bytes of address, so the frame starting at reading 32 has address
        // 64, written low byte first as 0x40, 0x00.
        const unsigned address = unsigned(first) * 2;
        std::vector<std::uint8_t> f = {
            0xFF, 0x5E, 0xBE, 0x6E, std::uint8_t(address), std::uint8_t(address >> 8), 0, 64};
        // Every frame carries the same values 2000 to 2031, each little-endian.
        for (int k = 0; k < 32; ++k) {
            f.push_back(std::uint8_t(2000 + k));
            f.push_back(std::uint8_t((2000 + k) >> 8));
        }
        // The checksum covers the header and payload, and only its low two bytes are appended.
        const std::uint32_t sum = wire::Checksum(f.data(), f.size());
        f.push_back(std::uint8_t(sum));
        f.push_back(std::uint8_t(sum >> 8));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

void BM_SerialParser60000Readings(benchmark::State& state) {
    auto recording = std::make_unique<CRecording>();
    NullLinkEvents events;
    CannedCh375 usb = SummaryUsb();
    CLoggerLink link(*recording, usb, events);
    const std::vector<std::uint8_t> stream = DataStream(kMaxReadings);
    for (auto _ : state) {
        // Kind, count and shown count are reset before each pass, and the link's received state is
        // cleared. Each iteration then parses the whole stream from the start, and the check below
        // can tell whether it did.
        recording->m_kind = kKindTempLimits;
        recording->m_count = kMaxReadings;
        recording->m_shownCount = 0;
        link.ClearReceived();
        // Feeds the stream in 2048-byte pieces. With 74-byte frames most pieces end inside a
        // frame, so the parser's handling of partial frames is timed too.
        for (std::size_t at = 0; at < stream.size(); at += 2048)
            link.OnReceived(stream.data() + at,
                            int(std::min<std::size_t>(2048, stream.size() - at)));
        if (recording->m_shownCount != kMaxReadings) state.SkipWithError("stream not parsed");
    }
    // Reports throughput as the stream's bytes times the iterations run.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
}
BENCHMARK(BM_SerialParser60000Readings)->Unit(benchmark::kMillisecond);

void BM_UsbSummaryDecode(benchmark::State& state) {
    auto recording = std::make_unique<CRecording>();
    NullLinkEvents events;
    CannedCh375 usb = SummaryUsb();
    CLoggerLink link(*recording, usb, events);
    for (auto _ : state) {
        recording->m_kind = kKindTempHumi;
        // The kind is set before each call, so every decode starts from the same recording state.
        benchmark::DoNotOptimize(link.ReadSummary(0).ok());
    }
}
BENCHMARK(BM_UsbSummaryDecode)->Unit(benchmark::kMicrosecond);

void BM_BuildRecords(benchmark::State& state) {
    ConfigSettings s;
    s.id = QStringLiteral("UTH00012345");
    s.intervalMinutes = 5;
    s.tempUpper = 30;
    for (auto _ : state) {
        // A fixed time value keeps the built records the same on every run.
        benchmark::DoNotOptimize(BuildUsbConfigRecord(4, s, 1765000000));
        benchmark::DoNotOptimize(BuildSerialConfigPayload(s, 1765000000));
        benchmark::DoNotOptimize(BuildDescriptionRecord(QStringLiteral("Freezer 2")));
    }
}
BENCHMARK(BM_BuildRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
