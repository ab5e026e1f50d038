/*
 * Builds the Analysis page: a read-only table of figures with fixed rows, a tab widget holding the
 * two pictures or the alarm zones, an activation-energy box and a report button. Refresh is the
 * only place that recomputes. It picks the fitting zones, analyses the recording, rebuilds both
 * pictures and every text, fills the tables and repaints. The energy box, SetActivationEnergy,
 * SetZoneChoice and the zone editor's apply all end in it. The constructor creates the widgets but
 * leaves their texts empty until the first Refresh. The page keeps a reference to the recording,
 * which must outlive it.
 */
#include "views/analysis_page.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "recording/analysis_texts.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "recording/zone_texts.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/data_page.h"
#include "views/dialog_layout.h"
#include "views/zone_editor.h"

namespace {

// A picture drawn by one of the widget-free drawing functions.
class PictureView : public QWidget {
  public:
    // The draw function gets the painter and the inner rectangle; the white palette with auto-fill
    // gives the pictures a white ground whatever the style.
    explicit PictureView(std::function<void(QPainter&, const QRect&)> draw, QWidget* parent)
        : QWidget(parent), m_draw(std::move(draw)) {
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }

  protected:
    // Antialiasing stays off so one-pixel bars and lines land on whole pixels. The widget's font
    // is handed to the painter because the drawing functions measure with it, which is how Rescale
    // reaches the pictures.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setFont(font());
        m_draw(p, rect().adjusted(2, 2, -2, -2));
    }

  private:
    std::function<void(QPainter&, const QRect&)> m_draw;
};

// The order is the table's row order and must match kRowCaptions and ColumnTexts. Each excursion
// takes five rows in a row, matching the five cells ExcursionCells writes.
enum Row : int {
    kRowReadings,
    kRowMean,
    kRowStdDev,
    kRowMkt,
    kRowInRange,
    kRowAbove,
    kRowAboveTime,
    kRowAboveLongest,
    kRowAboveFirst,
    kRowAboveHours,
    kRowBelow,
    kRowBelowTime,
    kRowBelowLongest,
    kRowBelowFirst,
    kRowBelowHours,
    kRowCount
};

// One caption per Row in the same order. The time, longest, first and degree-hours captions are
// repeated for both excursions, and FillTable indents them.
constexpr OwnText kRowCaptions[kRowCount] = {
    OwnText::kStatsReadings,       OwnText::kAnalysisMean,
    OwnText::kAnalysisStdDev,      OwnText::kStatsMkt,
    OwnText::kAnalysisInRange,     OwnText::kAnalysisAbove,
    OwnText::kAnalysisTime,        OwnText::kAnalysisLongest,
    OwnText::kAnalysisFirst,       OwnText::kAnalysisDegreeHours,
    OwnText::kAnalysisBelow,       OwnText::kAnalysisTime,
    OwnText::kAnalysisLongest,     OwnText::kAnalysisFirst,
    OwnText::kAnalysisDegreeHours,
};

// True for the four rows after kRowAbove and the four after kRowBelow. For example, kRowAboveTime
// is a detail row; kRowBelow is not.
bool IsDetailRow(int row) {
    return (row > kRowAbove && row < kRowBelow) || row > kRowBelow;
}

// The rows of one excursion: its readings, their time, the longest run, the first reading and
// the degree-hours; the details stay empty without an excursion.
void ExcursionCells(const SeriesFigures& s, const Excursion& e, bool humidity, QString out[5]) {
    // The count cell is always filled; the four details stay empty when limits are not in force or
    // the excursion has no readings.
    out[0] = ExcursionCountText(s, e);
    out[1] = out[2] = out[3] = out[4] = QString();
    if (!s.limitsInForce || e.readings == 0) return;
    out[1] = MinutesText(e.time);
    out[2] = MinutesText(e.longest);
    out[3] = LocalMinuteText(e.first);
    // Degree-hours carry the series' unit followed by a middle dot and h.
    out[4] = FixedText(ShownDegreeHours(e.degreeHours, humidity)) + QLatin1Char(' ') +
             (humidity ? g_unitRH : g_tempUnit) + QStringLiteral(u"\u00B7h");
}

// A table that only shows: no editing, no selection, no focus.
void MakeReadOnly(QTableWidget* table) {
    // Fixed row heights let FitTable size the table exactly from the row count.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// One caption per zone column, in the order of the kZoneColumn indices.
constexpr OwnText kZoneCaptions[kZoneColumnCount] = {
    OwnText::kZoneName,   OwnText::kZoneCondition, OwnText::kZoneResult,
    OwnText::kZoneBeyond, OwnText::kZoneEvents,    OwnText::kZoneFirst,
};

// The mean kinetic temperature is a temperature figure only, so the humidity column leaves that
// row empty.
void ColumnTexts(const RecordingAnalysis& a, bool humidity, QString out[kRowCount]) {
    const SeriesFigures& s = humidity ? a.humidity : a.temperature;
    out[kRowReadings] = QString::number(s.readings);
    out[kRowMean] = SeriesMeanText(s, humidity);
    out[kRowStdDev] = SeriesStdDevText(s, humidity);
    out[kRowMkt] = humidity ? QString() : MktText(a);
    out[kRowInRange] = InRangeText(s);
    // Pointer offsets hand each excursion its five consecutive rows.
    ExcursionCells(s, s.above, humidity, out + kRowAbove);
    ExcursionCells(s, s.below, humidity, out + kRowBelow);
}

}  // namespace

// The table is given a fixed size, and every cell gets its item here once, so FillTable can set
// texts through item() without checking for null.
CAnalysisFormView::CAnalysisFormView(const CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording), m_font(DialogFont()) {
    setFont(m_font);
    m_table = new QTableWidget(kRowCount, 3, this);
    m_table->setObjectName(QStringLiteral("analysisTable"));
    MakeReadOnly(m_table);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    for (int row = 0; row < kRowCount; ++row)
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignCenter);
            m_table->setItem(row, column, item);
        }

    // The drawing lambdas read m_histogram and m_rangeBar at paint time, so repainting after
    // Refresh is enough to show new pictures.
    m_histogramView = new PictureView(
        [this](QPainter& p, const QRect& area) { DrawHistogram(p, area, m_histogram); }, this);
    m_histogramView->setObjectName(QStringLiteral("analysisHistogram"));
    m_rangeBarView = new PictureView(
        [this](QPainter& p, const QRect& area) { DrawRangeBar(p, area, m_rangeBar); }, this);
    m_rangeBarView->setObjectName(QStringLiteral("analysisRangeBar"));

    // The page has room for the figures and one more thing at a time: the pictures or the
    // alarm zones. Report... stays in sight below either.
    m_zoneEditor = new CZoneEditor(m_recording);
    // The page refreshes first, then tells the window, so the window sees the page already showing
    // the applied choice.
    m_zoneEditor->m_applied = [this](const ZoneChoice& choice) {
        Refresh();
        if (m_zoneChoiceApplied) m_zoneChoiceApplied(choice);
    };
    // The zone editor, the zone table and the report widgets are created without a parent; the
    // layouts, the scroll area and the zone editor adopt them.
    m_zoneTable = new QTableWidget(0, kZoneColumnCount);
    m_zoneTable->setObjectName(QStringLiteral("zoneTable"));
    MakeReadOnly(m_zoneTable);
    m_zoneTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_zoneTable->horizontalHeader()->setStretchLastSection(true);
    auto* pictures = new QWidget;
    auto* picturesLayout = new QVBoxLayout(pictures);
    picturesLayout->setContentsMargins(0, 0, 0, 0);
    picturesLayout->setSpacing(4);
    picturesLayout->addWidget(m_histogramView, 1);
    picturesLayout->addWidget(m_rangeBarView);
    auto* zones = new QWidget;
    auto* zonesLayout = new QVBoxLayout(zones);
    zonesLayout->setContentsMargins(2, 2, 2, 2);
    zonesLayout->setSpacing(2);
    zonesLayout->addWidget(m_zoneEditor);
    zonesLayout->addWidget(m_zoneTable, 1);
    m_lower = new QTabWidget(this);
    m_lower->setObjectName(QStringLiteral("analysisLower"));
    m_lower->setDocumentMode(true);
    m_lower->addTab(pictures, QString());
    // Own zones with a long reason may need more height than the pictures take: they scroll
    // rather than push the figures off the page.
    auto* zonesScroll = new QScrollArea;
    zonesScroll->setFrameShape(QFrame::NoFrame);
    zonesScroll->setWidgetResizable(true);
    zonesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    zonesScroll->setWidget(zones);
    m_lower->addTab(zonesScroll, QString());

    m_energyCaption = new QLabel(this);
    m_energy = new QDoubleSpinBox(this);
    m_energy->setObjectName(QStringLiteral("activationEnergy"));
    // A decimal point whatever the language, as every number of the program shows it.
    m_energy->setLocale(QLocale::c());
    m_energy->setDecimals(3);
    m_energy->setRange(kMinActivationEnergyKj, kMaxActivationEnergyKj);
    m_energy->setSingleStep(1.0);
    m_energy->setValue(m_activationEnergy);
    m_energy->setKeyboardTracking(false);
    connect(m_energy, &QDoubleSpinBox::valueChanged, this,
            [this](double kj) { SetActivationEnergy(kj); });

    m_reportReadings = new QCheckBox;
    m_reportReadings->setObjectName(QStringLiteral("reportReadings"));
    m_reportButton = new QPushButton;
    m_reportButton->setObjectName(QStringLiteral("report"));
    m_reportButton->setAutoDefault(false);
    // Stays off until the window calls SetReportEnabled.
    m_reportButton->setEnabled(false);
    connect(m_reportButton, &QPushButton::clicked, this, [this] {
        if (m_report) m_report(m_reportReadings->isChecked());
    });

    // The readings check box is shown inside the zone editor, next to its choice.
    m_zoneEditor->AddBesideChoice(m_reportReadings);

    auto* energyRow = new QHBoxLayout;
    energyRow->addWidget(m_energyCaption);
    energyRow->addWidget(m_energy);
    energyRow->addStretch(1);
    energyRow->addWidget(m_reportButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(m_table);
    layout->addWidget(m_lower, 1);
    layout->addLayout(energyRow);
    // Sizes are fixed before any text exists, so the layout does not jump at the first Refresh.
    FitTable();
}

// A value outside the allowed range is stored and shown as the nearest bound. The blocker stops
// the box's own valueChanged while the value is written back, which would otherwise call this
// method again.
void CAnalysisFormView::SetActivationEnergy(double kj) {
    m_activationEnergy = std::clamp(kj, kMinActivationEnergyKj, kMaxActivationEnergyKj);
    {
        const QSignalBlocker quiet(m_energy);
        m_energy->setValue(m_activationEnergy);
    }
    Refresh();
}

// Refreshes at once, so the tables and zone rows match the new choice.
void CAnalysisFormView::SetZoneChoice(const ZoneChoice& choice) {
    m_zoneEditor->SetChoice(choice);
    Refresh();
}

const ZoneChoice& CAnalysisFormView::Zones() const {
    return m_zoneEditor->Choice();
}

void CAnalysisFormView::SetReportEnabled(bool enabled) {
    m_reportButton->setEnabled(enabled);
}

// The analysis must come before the pictures and tables, which read m_analysis. All captions are
// reloaded each time, so a language or unit change shows after the next Refresh.
void CAnalysisFormView::Refresh() {
    // Zones that do not fit the recording (a humidity zone for a temperature logger) are not
    // judged at all; the editor names their line.
    const ChosenZones chosen = ZonesOfChoice(Zones(), m_recording);
    m_analysis = AnalyseRecording(m_recording, m_activationEnergy, chosen.zones);
    m_histogram = MakeHistogramPicture(m_recording, m_analysis);
    m_rangeBar = MakeRangeBarPicture(m_analysis);
    m_energyCaption->setText(LoadOwnText(OwnText::kAnalysisActivationEnergy));
    m_lower->setTabText(0, LoadOwnText(OwnText::kZonesCharts));
    m_lower->setTabText(1, LoadOwnText(OwnText::kZonesTitle));
    m_reportReadings->setText(LoadOwnText(OwnText::kReportWithReadings));
    m_reportButton->setText(LoadOwnText(OwnText::kReportAction));
    m_zoneEditor->Retranslate();
    FillTable();
    FillZoneTable();
    m_histogramView->update();
    m_rangeBarView->update();
}

void CAnalysisFormView::FillTable() {
    // The column headers use texts 32 and 33. The humidity column is hidden for loggers without
    // humidity.
    m_table->setHorizontalHeaderLabels({QString(), LoadText(32), LoadText(33)});
    m_table->setColumnHidden(2, !m_analysis.hasHumidity);
    QString columns[2][kRowCount];
    ColumnTexts(m_analysis, false, columns[0]);
    ColumnTexts(m_analysis, true, columns[1]);
    for (int row = 0; row < kRowCount; ++row) {
        // Details are indented under their excursion.
        const QString caption = LoadOwnText(kRowCaptions[row]);
        m_table->item(row, 0)->setText(IsDetailRow(row) ? QStringLiteral("    ") + caption
                                                        : caption);
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* item = m_table->item(row, c + 1);
            item->setText(columns[c][row]);
            // Only the below and above count rows turn the out-of-limit colour, and only when they
            // hold readings. Every other cell gets the default brush, which also clears colour
            // left from an earlier Refresh.
            const SeriesFigures& s = c ? m_analysis.humidity : m_analysis.temperature;
            const bool outside = (row == kRowAbove && s.above.readings > 0) ||
                                 (row == kRowBelow && s.below.readings > 0);
            item->setForeground(outside ? QBrush(kOutOfLimitColor) : QBrush());
        }
    }
}

void CAnalysisFormView::FillZoneTable() {
    QStringList captions;
    for (OwnText caption : kZoneCaptions) captions << LoadOwnText(caption);
    m_zoneTable->setHorizontalHeaderLabels(captions);
    const auto& zones = m_analysis.zones;
    // zoneResults is indexed by the same row as zones, so the analysis must give one result per
    // zone. Each refresh sets new items, and the table deletes the ones they replace.
    m_zoneTable->setRowCount(int(zones.size()));
    for (int row = 0; row < int(zones.size()); ++row) {
        const ZoneResult& result = m_analysis.zoneResults[size_t(row)];
        const ZoneRow texts = ZoneRowTexts(zones[size_t(row)], result);
        for (int column = 0; column < kZoneColumnCount; ++column) {
            auto* item = new QTableWidgetItem(texts.cells[column]);
            item->setTextAlignment(column <= kZoneColumnCondition ? Qt::AlignLeft | Qt::AlignVCenter
                                                                  : Qt::AlignCenter);
            if (column == kZoneColumnResult && result.triggered)
                item->setForeground(QBrush(kOutOfLimitColor));
            // A long name is cut short in its column; the pointer resting on it shows all.
            if (column == kZoneColumnName)
                item->setToolTip(texts.cells[column] + QLatin1Char('\n') +
                                 texts.cells[kZoneColumnCondition]);
            m_zoneTable->setItem(row, column, item);
        }
    }
    FitZoneColumns();
}

// The name (a preset's names are its fields) takes at most a quarter of the page's width, so
// the condition and the result are seen without scrolling where they fit.
void CAnalysisFormView::FitZoneColumns() {
    // Columns first take their content widths, then the name is capped. On an 800-pixel page the
    // cap is 200. The zero check skips the cap before the page has a width.
    m_zoneTable->resizeColumnsToContents();
    const int quarter = width() / 4;
    if (m_zoneTable->columnWidth(kZoneColumnName) > quarter && quarter > 0)
        m_zoneTable->setColumnWidth(kZoneColumnName, quarter);
}

// Keeps the name column's cap following the page width.
void CAnalysisFormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitZoneColumns();
}

// The table is as tall as its rows, so the pictures or the zones get the rest of the page.
void CAnalysisFormView::FitTable() {
    const QFontMetrics metrics(m_table->font());
    // Rows a little tighter than a list's leave room for the tabs below.
    const int rowHeight = metrics.height() + 2;
    // The header's own least size would make the rows taller than the table.
    m_table->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The header keeps a font of its own otherwise, smaller than the rows'.
    m_table->horizontalHeader()->setFont(m_table->font());
    m_table->horizontalHeader()->setFixedHeight(rowHeight + 2);
    const int frame = 2 * m_table->frameWidth();
    // The height is the header of rowHeight + 2 plus every row plus the frame. With a font 14
    // pixels high, rowHeight is 16, so 15 rows take 240 and the header 18, plus the frame.
    m_table->setFixedHeight(rowHeight * kRowCount + rowHeight + 2 + frame);
    m_zoneTable->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_zoneTable->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_zoneTable->horizontalHeader()->setFont(m_zoneTable->font());
    m_zoneTable->horizontalHeader()->setFixedHeight(rowHeight + 2);
    m_zoneTable->setMinimumHeight(rowHeight * 4);
    m_zoneEditor->FitToFont();
    // Three and a half lines hold the title, the bar, the legend and their quarter-line gaps; the
    // extra pixels cover the picture's 2-pixel inset on each side.
    m_rangeBarView->setFixedHeight(metrics.height() * 7 / 2 + 6);
    m_histogramView->setMinimumHeight(metrics.height() * 5);
}

// Scales from the unscaled m_font, so repeated calls do not compound. The left and top arguments
// are not used, since the page's own layout places its widgets.
void CAnalysisFormView::Rescale(float scale, int /*left*/, int /*top*/) {
    m_scale = scale;
    setFont(ScaledFont(m_font, scale));
    FitTable();
    FitZoneColumns();
}
