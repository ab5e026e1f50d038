// Cost of what the user waits for in the window: opening a 60000-pair recording with all three
// pages refreshed and painted, and painting the record list at any length.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"
#include "recording/recording_file.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "views/data_page.h"

namespace {

// Generates a recording of the given kind with one reading per minute and writes it into dir,
// naming the file by count (60000 gives s60000.mvrd); it aborts if the file cannot be opened or
// written, so no benchmark runs without its file.
QString WriteSample(const QTemporaryDir& dir, int kind, int count) {
    auto r = std::make_unique<CRecording>();
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = 1;
    GenerateSampleRecording(*r, spec);
    const QString path = dir.filePath(QStringLiteral("s%1.mvrd").arg(count));
    CRecordingFile file(*r);
    if (!file.Open(path, CRecordingFile::kModeWrite) || !file.WriteRecording()) std::abort();
    return path;
}

void BM_OpenAndShow60000Pairs(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = WriteSample(dir, kKindTempHumi, 60000);
    auto r = std::make_unique<CRecording>();
    // The window is built once at 1920x1080, so only opening and painting fall inside the timed
    // loop.
    CMolvaneVelquistDlg window(*r, QString(), QSize(1920, 1080));
    // The canvas matches the window's size, so render paints the whole window.
    QImage canvas(window.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        window.OpenRecording(path, QStringLiteral("s.mvrd"));
        window.render(&canvas);  // every page painted once, as the screen would
    }
}
BENCHMARK(BM_OpenAndShow60000Pairs)->Unit(benchmark::kMillisecond);

void BM_PaintRecordList(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = WriteSample(dir, kKindTempHumi, int(state.range(0)));
    auto r = std::make_unique<CRecording>();
    CMolvaneVelquistDlg window(*r, QString(), QSize(1920, 1080));
    window.OpenRecording(path, QStringLiteral("s.mvrd"));
    // The record list of the data page is painted alone, so the figure shows how list painting
    // scales from 100 to 60000 rows.
    QTableView* list = window.DataPage()->List();
    QImage canvas(list->size(), QImage::Format_RGB32);
    int row = 0;
    for (auto _ : state) {
        // Scrolling to a different row each turn makes every paint lay out a fresh stretch of the
        // list.
        list->scrollTo(list->model()->index(row, 0));
        list->render(&canvas);
        // Steps seven rows and wraps by the row count; with 100 rows it visits 0, 7, …, 98, then
        // 5.
        row = (row + 7) % int(state.range(0));
    }
}
BENCHMARK(BM_PaintRecordList)->Arg(100)->Arg(60000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is built, so the window renders without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fixes the temperature unit before any window exists, so each run formats its figures the
    // same way.
    g_tempUnit = g_unitC;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
