// Cost of the work that grows with the recording: reading a file (with the evaluation that ends
// it), writing a file, making the list's cell texts and analysing the readings.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "recording/analysis.h"
#include "recording/page_texts.h"
#include "recording/recording.h"
#include "recording/recording_file.h"
#include "recording/sample_recording.h"
#include "recording/units.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    QString path;

    explicit Fixture(int kind) {
        SampleSpec spec;
        spec.kind = kind;
        spec.count = kMaxReadings;
        spec.intervalMinutes = 1;
        GenerateSampleRecording(*recording, spec);
        path = dir.filePath(QStringLiteral("bench.mvrd"));
        CRecordingFile file(*recording);
        if (!file.Open(path, CRecordingFile::kModeWrite) || !file.WriteRecording()) std::abort();
    }
};

void BM_ReadAndEvaluate60000Pairs(benchmark::State& state) {
    Fixture f(kKindTempHumi);
    for (auto _ : state) {
        CRecordingFile file(*f.recording);
        if (!file.Open(f.path, CRecordingFile::kModeRead) || !file.ReadRecording()) std::abort();
        benchmark::DoNotOptimize(f.recording->m_series[kMaxReadings - 1]);
    }
}
BENCHMARK(BM_ReadAndEvaluate60000Pairs)->Unit(benchmark::kMillisecond);

void BM_Write60000Pairs(benchmark::State& state) {
    Fixture f(kKindTempHumi);
    const QString out = f.dir.filePath(QStringLiteral("out.mvrd"));
    for (auto _ : state) {
        CRecordingFile file(*f.recording);
        if (!file.Open(out, CRecordingFile::kModeWrite) || !file.WriteRecording()) std::abort();
    }
}
BENCHMARK(BM_Write60000Pairs)->Unit(benchmark::kMillisecond);

void BM_Evaluate60000(benchmark::State& state) {
    Fixture f(kKindTempHumi);
    for (auto _ : state) {
        f.recording->Evaluate();
        benchmark::DoNotOptimize(f.recording->m_series[kMaxReadings - 1]);
    }
}
BENCHMARK(BM_Evaluate60000)->Unit(benchmark::kMicrosecond);

void BM_ListRowTexts(benchmark::State& state) {
    Fixture f(kKindTempHumi);
    int row = 0;
    for (auto _ : state) {
        for (int c = 0; c < 4; ++c) benchmark::DoNotOptimize(ListCellText(*f.recording, row, c));
        row = (row + 1) % kMaxReadings;
    }
}
BENCHMARK(BM_ListRowTexts);

// Every figure of the Analysis page and `mvlog stats` over 60000 pairs (target: 2 ms or less),
// with limits tight enough that both series leave them often, so every branch is taken.
void BM_Analyse60000Pairs(benchmark::State& state) {
    auto r = std::make_unique<CRecording>();
    SampleSpec spec;
    spec.count = kMaxReadings;
    spec.intervalMinutes = 1;
    spec.tempLower = 15.0f;
    spec.tempUpper = 26.0f;
    spec.humiLower = 45.0f;
    spec.humiUpper = 65.0f;
    GenerateSampleRecording(*r, spec);
    for (auto _ : state) benchmark::DoNotOptimize(AnalyseRecording(*r));
}
BENCHMARK(BM_Analyse60000Pairs)->Unit(benchmark::kMicrosecond);

// The same with five alarm zones judged in the pass (target: 2 ms or less).
void BM_Analyse60000PairsFiveZones(benchmark::State& state) {
    auto r = std::make_unique<CRecording>();
    SampleSpec spec;
    spec.count = kMaxReadings;
    spec.intervalMinutes = 1;
    GenerateSampleRecording(*r, spec);
    std::vector<AlarmZone> zones;
    const QString text = QStringLiteral(
        "temperature above 26 single 30\n"
        "temperature above 24 cumulative 600\n"
        "temperature below 15 single 0\n"
        "humidity above 65 cumulative 60\n"
        "humidity below 45 single 120\n");
    if (ParseZoneText(text, zones) || zones.size() != 5) state.SkipWithError("zones not read");
    for (auto _ : state) benchmark::DoNotOptimize(AnalyseRecording(*r, 83.144, zones));
}
BENCHMARK(BM_Analyse60000PairsFiveZones)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
