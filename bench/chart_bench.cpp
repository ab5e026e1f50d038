// Cost of one chart drawing for a full recording: thinning 60000 reading pairs into the plot's
// points and painting the surface, as every paint, click and scroll of the chart page does.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "recording/recording.h"
#include "recording/sample_recording.h"
#include "views/chart_drawing.h"
#include "views/chart_model.h"

namespace {

std::unique_ptr<CRecording> FullRecording() {
    auto r = std::make_unique<CRecording>();
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = kMaxReadings;
    spec.intervalMinutes = 1;
    GenerateSampleRecording(*r, spec);
    return r;
}

void BM_PrepareCurves60000Pairs(benchmark::State& state) {
    const auto r = FullRecording();
    ChartModel model;
    model.Refresh(*r);
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.PrepareCurves(*r));
        benchmark::DoNotOptimize(model.m_tempPoints.data());
    }
}
BENCHMARK(BM_PrepareCurves60000Pairs)->Unit(benchmark::kMicrosecond);

void BM_DrawChart60000Pairs(benchmark::State& state) {
    const auto r = FullRecording();
    ChartModel model;
    model.Refresh(*r);
    r->m_tempAlarmOn = r->m_humiAlarmOn = true;
    model.m_click = QPoint(300, 120);
    const ChartGeometry& g = model.Geometry();
    QImage image(int(g.W), int(g.H), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        DrawChart(painter, model, *r);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawChart60000Pairs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Text needs the font database, which needs an application; no display is wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
