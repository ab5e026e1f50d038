// Cost of composing one curve page of a full recording: the header, and three strips that fold
// 20001 readings each into the 240 mm point budget, drawn into a preview image at 96 dpi.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "print/curve_page.h"
#include "print/page_layout.h"
#include "print/print_content.h"
#include "recording/recording.h"
#include "recording/sample_recording.h"

namespace {

void BM_DrawCurvePage60000Pairs(benchmark::State& state) {
    auto r = std::make_unique<CRecording>();
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = kMaxReadings;
    spec.intervalMinutes = 1;
    GenerateSampleRecording(*r, spec);
    PrintContent content = MakePrintContent(*r, 96);
    SelectPrintRange(content, r->m_startTime, r->m_stopTime);
    CurvePageLayout layout;
    LayoutCurvePage(layout, 96, 96, 1.0f);
    QImage image(layout.pageWidth, layout.pageHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        DrawCurvePage(painter, layout, content, 1, 1);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawCurvePage60000Pairs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Text needs the font database, which needs an application; no display is wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "print_bench";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
