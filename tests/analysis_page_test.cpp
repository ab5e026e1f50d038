/*
 * Tests the Analysis page and its drawing helpers with generated recordings. The page tests build
 * a page over a sample recording, call Refresh, and compare table cells with texts computed
 * directly from AnalyseRecording, StatsLines and the zone text functions, so the page must show
 * exactly what those functions produce. The zone tests drive the page's CZoneEditor by emitting
 * the box's activated signal and editing the text, counting calls of m_zoneChoiceApplied. The
 * drawing tests render into white images and count pixels of exactly the below, in-range and above
 * colours.
 */
#include "views/analysis_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <optional>

#include "platform/system_language.h"
#include "recording/analysis_texts.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "recording/zone_texts.h"
#include "test_support.h"
#include "views/analysis_drawing.h"
#include "views/zone_editor.h"

namespace {

// Limits tight enough that both series leave them on both sides.
void Trip(CRecording& r, int kind) {
    // 600 readings with limits 15..26 and 45..65 for the given kind; the tests call it again on
    // the same recording to switch its logger kind.
    SampleSpec spec;
    spec.kind = kind;
    spec.count = 600;
    spec.tempLower = 15.0f;
    spec.tempUpper = 26.0f;
    spec.humiLower = 45.0f;
    spec.humiUpper = 65.0f;
    GenerateSampleRecording(r, spec);
}

QString Cell(const CAnalysisFormView& page, int row, int column) {
    // Dereferences the item without a check, so the cell must exist.
    return page.Table()->item(row, column)->text();
}

// Rows of the table as the page lays them out.
enum { kReadings, kMean, kStdDev, kMkt, kInRange, kAbove, kAboveTime, kAboveLongest };

TEST(AnalysisPage, ShowsTheFiguresOfTheCommandLine) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    Trip(*r, kKindTempHumi);
    CAnalysisFormView page(*r);
    page.Refresh();
    const RecordingAnalysis a = AnalyseRecording(*r);
    const std::vector<StatsLine> lines = StatsLines(a);
    // Column 2 holds humidity and is shown for a temperature-humidity logger.
    EXPECT_FALSE(page.Table()->isColumnHidden(2));
    // The lines indexes are the figures' positions in the StatsLines output, matched here to table
    // rows.
    EXPECT_EQ(Cell(page, kReadings, 1), lines[0].value);
    EXPECT_EQ(Cell(page, kMean, 1), lines[1].value);
    EXPECT_EQ(Cell(page, kMkt, 1), lines[3].value);
    EXPECT_EQ(Cell(page, kInRange, 2), lines[11].value);
    // An excursion's line of `mvlog stats` begins with what the page shows in its rows.
    ASSERT_GT(a.temperature.above.readings, 0);
    EXPECT_TRUE(lines[4].value.startsWith(Cell(page, kAbove, 1) + QStringLiteral(", ") +
                                          Cell(page, kAboveTime, 1) + QStringLiteral(", longest ") +
                                          Cell(page, kAboveLongest, 1)))
        << lines[4].value.toStdString();
    // The row of readings above the limit is painted pure red.
    EXPECT_EQ(page.Table()->item(kAbove, 1)->foreground().color(), QColor(255, 0, 0));

    // A temperature logger: no humidity column; the unit follows the switch on a refresh.
    Trip(*r, kKindTemp);
    // The unit is switched through the global before the refresh, and the mean cell must then end
    // in °F.
    g_tempUnit = g_unitF;
    page.Refresh();
    EXPECT_TRUE(page.Table()->isColumnHidden(2));
    EXPECT_TRUE(Cell(page, kMean, 1).endsWith(QStringLiteral(u"\u00B0F")));
    EXPECT_EQ(Cell(page, kMean, 1), SeriesMeanText(AnalyseRecording(*r).temperature, false));
}

TEST(AnalysisPage, ActivationEnergyIsKeptWithinItsRange) {
    LanguageScope zh(kLanguageChinese, /*fahrenheit=*/false);
    auto r = NewRecording();
    Trip(*r, kKindTempHumi);
    CAnalysisFormView page(*r);
    page.Refresh();
    // A fresh page starts at the default activation energy.
    EXPECT_EQ(page.EnergyBox()->value(), kDefaultActivationEnergyKj);
    // Asked values are clamped: 10 rises to 40, 120 stays, 400 falls to 150, so the page keeps
    // energies between 40 and 150 kJ, and each step recomputes the MKT cell with the kept value.
    for (const auto& [asked, kept] : {std::pair{10.0, 40.0}, {120.0, 120.0}, {400.0, 150.0}}) {
        page.SetActivationEnergy(asked);
        EXPECT_EQ(page.ActivationEnergy(), kept);
        EXPECT_EQ(page.EnergyBox()->value(), kept);
        EXPECT_EQ(Cell(page, kMkt, 1), MktText(AnalyseRecording(*r, kept)));
    }
    // Typed into the box, the energy takes effect too.
    page.EnergyBox()->setValue(60.0);
    // A value set in the spin box recomputes the MKT cell as SetActivationEnergy does.
    EXPECT_EQ(Cell(page, kMkt, 1), MktText(AnalyseRecording(*r, 60.0)));
}

QStringList ZoneNames(const CAnalysisFormView& page) {
    QStringList names;
    // Collects the name column of every zone row, in table order.
    for (int row = 0; row < page.ZoneTable()->rowCount(); ++row)
        names << page.ZoneTable()->item(row, kZoneColumnName)->text();
    return names;
}

TEST(AnalysisPage, ZoneRowsComeFromTheAnalysisPass) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    Trip(*r, kKindTempHumi);
    CAnalysisFormView page(*r);
    page.Refresh();
    // The recording's limits unless chosen otherwise: four zones, judged as the pass judges them.
    const RecordingAnalysis a = AnalyseRecording(*r, kDefaultActivationEnergyKj, LimitZones(*r));
    ASSERT_EQ(page.ZoneTable()->rowCount(), 4);
    ASSERT_EQ(page.Analysis().zoneResults.size(), 4u);
    for (int row = 0; row < 4; ++row) {
        // Each cell must match ZoneRowTexts for the zone and its result at the same index.
        const ZoneRow texts = ZoneRowTexts(a.zones[size_t(row)], a.zoneResults[size_t(row)]);
        for (int column = 0; column < kZoneColumnCount; ++column)
            EXPECT_EQ(page.ZoneTable()->item(row, column)->text(), texts.cells[column]);
    }
    // Trip's tight limits make the first zone trigger, and a triggered result is shown in red.
    EXPECT_EQ(page.ZoneTable()->item(0, kZoneColumnResult)->text(), QStringLiteral("triggered"));
    EXPECT_EQ(page.ZoneTable()->item(0, kZoneColumnResult)->foreground().color(),
              QColor(255, 0, 0));

    // A preset chosen in the box applies at once and is handed on to be remembered.
    std::optional<ZoneChoice> applied;
    page.m_zoneChoiceApplied = [&](const ZoneChoice& c) { applied = c; };
    // Emitting activated(1) acts as a user pick of the second box entry, the 2-8 preset.
    page.ZoneEditor()->ChoiceBox()->activated(1);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->preset, QStringLiteral("2-8"));
    // The name column then shows each preset zone as a line with its threshold at two decimals.
    EXPECT_EQ(ZoneNames(page), (QStringList{QStringLiteral("temperature above 8.00 cumulative 60"),
                                            QStringLiteral("temperature below 2.00 single 60")}));
    // A preset hides the own-zones editor.
    EXPECT_TRUE(page.ZoneEditor()->Editor()->isHidden());
}

TEST(AnalysisPage, OwnZonesApplyOnlyWhenEveryLineIsGood) {
    // Runs in both languages so the error text is checked in each.
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language, /*fahrenheit=*/false);
        auto r = NewRecording();
        Trip(*r, kKindTempHumi);
        CAnalysisFormView page(*r);
        page.Refresh();
        int applied = 0;
        page.m_zoneChoiceApplied = [&](const ZoneChoice&) { ++applied; };
        CZoneEditor* editor = page.ZoneEditor();
        // Index 2 is the own-zones entry.
        editor->ChoiceBox()->activated(2);
        EXPECT_FALSE(editor->Editor()->isHidden());
        const QStringList before = ZoneNames(page);

        editor->Editor()->setPlainText(
            QStringLiteral("temperature above 30 single 0 hot\n"
                           "temperature over 2 single 0 cold\n"));
        EXPECT_EQ(editor->ErrorLabel()->text(), ZoneFileErrorText({2, ZoneLineProblem::kSide}));
        EXPECT_TRUE(editor->ErrorLabel()->text().contains(QLatin1Char('2')));
        EXPECT_FALSE(editor->ApplyButton()->isEnabled());
        page.Refresh();  // a refresh meanwhile neither applies nor loses the text
        EXPECT_EQ(ZoneNames(page).size(), before.size());
        EXPECT_TRUE(editor->Editor()->toPlainText().contains(QStringLiteral("over 2")));

        editor->Editor()->setPlainText(
            QStringLiteral("temperature above 30 single 0 hot\n"
                           "humidity below 2 single 0 dry\n"));
        // Both lines are good now, the humidity one too, since this logger records humidity.
        EXPECT_TRUE(editor->ErrorLabel()->text().isEmpty());
        ASSERT_TRUE(editor->ApplyButton()->isEnabled());
        const int appliedBefore = applied;
        // One click applies exactly once, names come from the lines' last word, and the button
        // greys out because the text now equals the applied one.
        editor->ApplyButton()->click();
        EXPECT_EQ(applied, appliedBefore + 1);
        EXPECT_TRUE(page.Zones().own);
        EXPECT_EQ(ZoneNames(page), (QStringList{QStringLiteral("hot"), QStringLiteral("dry")}));
        EXPECT_FALSE(editor->ApplyButton()->isEnabled());

        // The same zones over a temperature logger: the humidity line is named, no zone is
        // judged, nothing fails.
        Trip(*r, kKindTemp);
        page.Refresh();
        EXPECT_EQ(editor->ErrorLabel()->text(),
                  ZoneFileErrorText({2, ZoneLineProblem::kNoHumidity}));
        EXPECT_EQ(page.ZoneTable()->rowCount(), 0);
        EXPECT_TRUE(page.Analysis().zones.empty());
    }
}

// Pixels of each part's colour in the picture.
struct Colours {
    int below = 0, inRange = 0, above = 0;
};
// Every pixel is compared with the exact RGB of each colour; a bool adds 0 or 1, so antialiased
// edges in other shades are not counted.
Colours Count(const QImage& image) {
    Colours c;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            c.below += p == kBelowColour.rgb();
            c.inRange += p == kInRangeColour.rgb();
            c.above += p == kAboveColour.rgb();
        }
    return c;
}

template <typename Draw>
QImage Render(QSize size, Draw draw) {
    // RGB32 filled with white, so any counted pixel was painted by the draw call.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The drawing gets the whole image as its area.
    draw(p, QRect(QPoint(0, 0), size));
    return image;
}

TEST(AnalysisDrawing, HistogramColoursBinsByTheLimits) {
    HistogramPicture h;
    h.title = QStringLiteral("Temperature readings");
    h.low = 0;
    h.high = 10;
    h.counts = {3, 5, 10, 5, 3};
    auto draw = [&h](QPainter& p, const QRect& area) { DrawHistogram(p, area, h); };

    // Without limits every bin is drawn in the in-range colour.
    const Colours free = Count(Render(QSize(400, 200), draw));
    EXPECT_GT(free.inRange, 0);
    EXPECT_EQ(free.below + free.above, 0);

    // Limits inside the 0..10 range split the bins into below, in range and above.
    h.lower = 2.5;
    h.upper = 7.5;
    const Colours limited = Count(Render(QSize(400, 200), draw));
    EXPECT_GT(limited.below, 0);
    EXPECT_GT(limited.above, limited.below);  // the dashed limit lines are red as well
    // Fewer in-range pixels than without limits, since some bins took the other colours.
    EXPECT_LT(limited.inRange, free.inRange);

    h.counts.clear();
    const Colours empty = Count(Render(QSize(400, 200), draw));
    // With no counts no bins are drawn; the check leaves the above colour out, since the limit
    // lines are drawn in it.
    EXPECT_EQ(empty.below + empty.inRange, 0);
    // Too small to hold a plot: nothing is drawn outside the area, nothing fails.
    h.counts = {1};
    // A 3 by 3 image must render without failing.
    Render(QSize(3, 3), draw);
}

TEST(AnalysisDrawing, RangeBarSharesFollowTheReadings) {
    RangeBarPicture b;
    b.limits = true;
    b.below = 1;
    b.inRange = 2;
    b.above = 1;
    b.belowText = QStringLiteral("below");
    auto draw = [&b](QPainter& p, const QRect& area) { DrawRangeBar(p, area, b); };
    // 404 pixels wide; shares 1:2:1 make the in-range part about twice the below part, and the
    // above part about as wide as it.
    const Colours parts = Count(Render(QSize(404, 80), draw));
    EXPECT_GT(parts.below, 0);
    EXPECT_NEAR(double(parts.inRange) / parts.below, 2.0, 0.2);
    EXPECT_NEAR(double(parts.above) / parts.below, 1.0, 0.1);

    // One reading outside among thousands still shows.
    b.below = 0;
    b.inRange = 60000;
    b.above = 1;
    // A single reading above among 60000 still gives above pixels, though its exact share of about
    // 400 pixels would be 400 / 60001, under a hundredth of a pixel.
    EXPECT_GT(Count(Render(QSize(404, 80), draw)).above, 0);

    b.limits = false;
    const Colours none = Count(Render(QSize(404, 80), draw));
    // With limits off the bar has none of the three colours.
    EXPECT_EQ(none.below + none.inRange + none.above, 0);
}

}  // namespace
