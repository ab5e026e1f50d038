#include "views/analysis_page.h"

#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "recording/analysis_texts.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/data_page.h"
#include "views/dialog_layout.h"

namespace {

// A picture drawn by one of the widget-free drawing functions.
class PictureView : public QWidget {
  public:
    explicit PictureView(std::function<void(QPainter&, const QRect&)> draw, QWidget* parent)
        : QWidget(parent), m_draw(std::move(draw)) {
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setFont(font());
        m_draw(p, rect().adjusted(2, 2, -2, -2));
    }

  private:
    std::function<void(QPainter&, const QRect&)> m_draw;
};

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

bool IsDetailRow(int row) {
    return (row > kRowAbove && row < kRowBelow) || row > kRowBelow;
}

// The rows of one excursion: its readings, their time, the longest run, the first reading and
// the degree-hours; the details stay empty without an excursion.
void ExcursionCells(const SeriesFigures& s, const Excursion& e, bool humidity, QString out[5]) {
    out[0] = ExcursionCountText(s, e);
    out[1] = out[2] = out[3] = out[4] = QString();
    if (!s.limitsInForce || e.readings == 0) return;
    out[1] = MinutesText(e.time);
    out[2] = MinutesText(e.longest);
    out[3] = LocalMinuteText(e.first);
    out[4] = FixedText(ShownDegreeHours(e.degreeHours, humidity)) + QLatin1Char(' ') +
             (humidity ? g_unitRH : g_tempUnit) + QStringLiteral(u"\u00B7h");
}

void ColumnTexts(const RecordingAnalysis& a, bool humidity, QString out[kRowCount]) {
    const SeriesFigures& s = humidity ? a.humidity : a.temperature;
    out[kRowReadings] = QString::number(s.readings);
    out[kRowMean] = SeriesMeanText(s, humidity);
    out[kRowStdDev] = SeriesStdDevText(s, humidity);
    out[kRowMkt] = humidity ? QString() : MktText(a);
    out[kRowInRange] = InRangeText(s);
    ExcursionCells(s, s.above, humidity, out + kRowAbove);
    ExcursionCells(s, s.below, humidity, out + kRowBelow);
}

}  // namespace

CAnalysisFormView::CAnalysisFormView(const CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording), m_font(DialogFont()) {
    setFont(m_font);
    m_table = new QTableWidget(kRowCount, 3, this);
    m_table->setObjectName(QStringLiteral("analysisTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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

    m_histogramView = new PictureView(
        [this](QPainter& p, const QRect& area) { DrawHistogram(p, area, m_histogram); }, this);
    m_histogramView->setObjectName(QStringLiteral("analysisHistogram"));
    m_rangeBarView = new PictureView(
        [this](QPainter& p, const QRect& area) { DrawRangeBar(p, area, m_rangeBar); }, this);
    m_rangeBarView->setObjectName(QStringLiteral("analysisRangeBar"));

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

    auto* energyRow = new QHBoxLayout;
    energyRow->addWidget(m_energyCaption);
    energyRow->addWidget(m_energy);
    energyRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(m_table);
    layout->addWidget(m_histogramView, 1);
    layout->addWidget(m_rangeBarView);
    layout->addLayout(energyRow);
    FitTable();
}

void CAnalysisFormView::SetActivationEnergy(double kj) {
    m_activationEnergy = std::clamp(kj, kMinActivationEnergyKj, kMaxActivationEnergyKj);
    {
        const QSignalBlocker quiet(m_energy);
        m_energy->setValue(m_activationEnergy);
    }
    Refresh();
}

void CAnalysisFormView::Refresh() {
    m_analysis = AnalyseRecording(m_recording, m_activationEnergy);
    m_histogram = MakeHistogramPicture(m_recording, m_analysis);
    m_rangeBar = MakeRangeBarPicture(m_analysis);
    m_energyCaption->setText(LoadOwnText(OwnText::kAnalysisActivationEnergy));
    FillTable();
    m_histogramView->update();
    m_rangeBarView->update();
}

void CAnalysisFormView::FillTable() {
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
            const SeriesFigures& s = c ? m_analysis.humidity : m_analysis.temperature;
            const bool outside = (row == kRowAbove && s.above.readings > 0) ||
                                 (row == kRowBelow && s.below.readings > 0);
            item->setForeground(outside ? QBrush(kOutOfLimitColor) : QBrush());
        }
    }
}

// The table is as tall as its rows, so the pictures get the rest of the page.
void CAnalysisFormView::FitTable() {
    const QFontMetrics metrics(m_table->font());
    const int rowHeight = metrics.height() + 4;
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The header keeps a font of its own otherwise, smaller than the rows'.
    m_table->horizontalHeader()->setFont(m_table->font());
    m_table->horizontalHeader()->setFixedHeight(rowHeight + 2);
    const int frame = 2 * m_table->frameWidth();
    m_table->setFixedHeight(rowHeight * kRowCount + rowHeight + 2 + frame);
    m_rangeBarView->setFixedHeight(metrics.height() * 7 / 2 + 6);
    m_histogramView->setMinimumHeight(metrics.height() * 5);
}

void CAnalysisFormView::Rescale(float scale, int /*left*/, int /*top*/) {
    m_scale = scale;
    setFont(ScaledFont(m_font, scale));
    FitTable();
}
