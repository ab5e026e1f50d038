#include "print/trip_report.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "print/page_layout.h"
#include "print/print_pages.h"
#include "print/print_texts.h"
#include "print/report_chart.h"
#include "recording/analysis_texts.h"
#include "recording/logger_kind.h"
#include "recording/zone_texts.h"
#include "texts/own_texts.h"

namespace {

constexpr int kDpi = 1200;
constexpr double kMarginMm = 12;
constexpr double kPageWidthMm = 210 - 2 * kMarginMm;
constexpr double kPageHeightMm = 297 - 2 * kMarginMm;
constexpr double kFooterMm = 10;
constexpr double kRowMm = 5.2;

QString Text(OwnText t) {
    return LoadOwnText(t);
}

// Lengths in millimetres of the printable area, drawn in the device's pixels.
class Sheet {
  public:
    Sheet(QPainter& painter, double pxPerMm) : m_painter(painter), m_mm(pxPerMm) {}
    double Px(double mm) const { return mm * m_mm; }
    QRectF Rect(double x, double y, double w, double h) const {
        return QRectF(Px(x), Px(y), Px(w), Px(h));
    }
    // A text in a box, cut with an ellipsis where it does not fit.
    void Text(double x, double y, double w, double h, const QString& text,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        const QFontMetricsF metrics(m_painter.font(), m_painter.device());
        const QString shown = metrics.elidedText(text, Qt::ElideRight, Px(w));
        m_painter.drawText(Rect(x, y, w, h), int(align), shown);
    }
    void Line(double x1, double y1, double x2, double y2, double widthMm = 0.2,
              const QColor& colour = Qt::black) {
        m_painter.setPen(QPen(colour, Px(widthMm)));
        m_painter.drawLine(QPointF(Px(x1), Px(y1)), QPointF(Px(x2), Px(y2)));
        m_painter.setPen(Qt::black);
    }
    QPainter& Painter() { return m_painter; }
    double PxPerMm() const { return m_mm; }

  private:
    QPainter& m_painter;
    double m_mm;
};

QString VerdictWord(ReportVerdict v) {
    switch (v) {
        case ReportVerdict::kPass:
            return QStringLiteral("PASS");
        case ReportVerdict::kAlarm:
            return QStringLiteral("ALARM");
        case ReportVerdict::kNoLimits:
            break;
    }
    return QStringLiteral("NO LIMITS");
}

QColor VerdictColour(ReportVerdict v) {
    switch (v) {
        case ReportVerdict::kPass:
            return QColor(30, 130, 60);
        case ReportVerdict::kAlarm:
            return QColor(200, 30, 30);
        case ReportVerdict::kNoLimits:
            break;
    }
    return QColor(120, 120, 120);
}

int Triggered(const RecordingAnalysis& a) {
    return int(std::count_if(a.zoneResults.begin(), a.zoneResults.end(),
                             [](const ZoneResult& z) { return z.triggered; }));
}

time64 Now() {
    // A fixed time for reproducible output, as build tools take it.
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok && epoch > 0) return time64(epoch);
    return time64(QDateTime::currentSecsSinceEpoch());
}

// A heading and caption-value rows; returns where the next thing goes.
double DrawFields(Sheet& s, double x, double y, double w, const QString& heading,
                  const std::vector<std::pair<QString, QString>>& rows) {
    QPainter& p = s.Painter();
    p.setFont(PrintFont(10.5, true));
    s.Text(x, y, w, 6, heading);
    y += 6.5;
    p.setFont(PrintFont(9));
    for (const auto& [caption, value] : rows) {
        s.Text(x, y, 30, kRowMm, caption);
        s.Text(x + 31, y, w - 31, kRowMm, value);
        y += kRowMm;
    }
    return y;
}

double DrawVerdict(Sheet& s, const TripReport& report, double x, double y, double w) {
    QPainter& p = s.Painter();
    const ReportVerdict v = report.verdict;
    const QRectF box = s.Rect(x, y, w, 30);
    p.fillRect(box, VerdictColour(v));
    p.setPen(QPen(Qt::black, s.Px(0.5)));
    p.drawRect(box);
    p.setPen(Qt::white);
    p.setFont(PrintFont(v == ReportVerdict::kNoLimits ? 22 : 30, true));
    p.drawText(box, Qt::AlignCenter, VerdictWord(v));
    p.setPen(Qt::black);
    p.setFont(PrintFont(9));
    const int zones = int(report.analysis.zones.size());
    const QString note =
        v == ReportVerdict::kPass ? Text(OwnText::kReportPassNote)
        : v == ReportVerdict::kAlarm
            ? Text(OwnText::kReportAlarmNote).arg(Triggered(report.analysis)).arg(zones)
            : Text(OwnText::kReportNoLimitsNote);
    p.drawText(s.Rect(x, y + 31.5, w, 14), int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap),
               note);
    return y + 46;
}

// Lines of a cell at most; a longer text is cut with an ellipsis on its last line.
constexpr int kCellLines = 2;
constexpr double kLineMm = 3.6;
constexpr double kHeadingMm = 6.5;
// A row of one line: the line saying where a table continues.
constexpr double kNoteRowMm = kLineMm + 1.6;

// The lines a text takes in a cell of the width, at most kCellLines.
int CellLines(const QFontMetricsF& metrics, double widthPx, const QString& text) {
    // Measured against the text's own one-line height: a fallback font (Chinese) is taller
    // than the report's.
    const int flags = int(Qt::AlignLeft | Qt::TextWordWrap);
    const double one = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), flags, text).height();
    const double needed = metrics.boundingRect(QRectF(0, 0, widthPx, 1e6), flags, text).height();
    if (!(one > 0)) return 1;
    return std::clamp(int(std::lround(needed / one)), 1, kCellLines);
}

// A table: a heading, a row of captions, then the rows, each column as wide as given; a cell
// wraps onto a second line where it must.
struct Table {
    QString heading;
    std::vector<double> widths;
    std::vector<QString> captions;
    std::vector<std::vector<QString>> rows;
};

QFont CaptionFont() {
    return PrintFont(8.5, true);
}
QFont CellFont() {
    return PrintFont(8.5);
}

// The height of a row of cells in the painter's font.
double RowHeight(Sheet& s, const Table& t, const std::vector<QString>& cells) {
    const QFontMetricsF metrics(s.Painter().font(), s.Painter().device());
    int lines = 1;
    for (size_t c = 0; c < t.widths.size() && c < cells.size(); ++c)
        lines = std::max(lines, CellLines(metrics, s.Px(t.widths[c] - 2), cells[c]));
    return lines * kLineMm + 1.6;
}

void DrawRow(Sheet& s, const Table& t, const std::vector<QString>& cells, double y, double h) {
    QPainter& p = s.Painter();
    const QFontMetricsF metrics(p.font(), p.device());
    double x = 0;
    for (size_t c = 0; c < t.widths.size() && c < cells.size(); ++c) {
        const double w = s.Px(t.widths[c] - 2);
        // Cut to what the cell holds, the ellipsis on the last line.
        QString text = cells[c];
        const auto tall = [&](const QString& t) {
            const int flags = int(Qt::AlignLeft | Qt::TextWordWrap);
            const double one = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), flags, t).height();
            const double h = metrics.boundingRect(QRectF(0, 0, w, 1e6), flags, t).height();
            return h > one * (kCellLines + 0.5);
        };
        if (tall(text)) {
            while (text.size() > 1 && tall(text + QChar(0x2026))) text.chop(1);
            text += QChar(0x2026);
        }
        p.drawText(s.Rect(x + 1, y + 0.8, t.widths[c] - 2, h - 0.8),
                   int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), text);
        x += t.widths[c];
    }
}

// The heading (`heading`, or the table's own) and the captions; returns where the rows begin.
double DrawTableHead(Sheet& s, const Table& t, double y, const QString& heading = QString()) {
    QPainter& p = s.Painter();
    p.setFont(PrintFont(10.5, true));
    s.Text(0, y, kPageWidthMm, 6, heading.isEmpty() ? t.heading : heading);
    y += kHeadingMm;
    p.setFont(CaptionFont());
    const double h = RowHeight(s, t, t.captions);
    p.fillRect(s.Rect(0, y, kPageWidthMm, h), QColor(232, 232, 232));
    DrawRow(s, t, t.captions, y, h);
    return y + h;
}

// Rows [from, to), each underlined; returns where the next thing goes.
double DrawTableRows(Sheet& s, const Table& t, size_t from, size_t to, double y) {
    s.Painter().setFont(CellFont());
    for (size_t i = from; i < to; ++i) {
        const double h = RowHeight(s, t, t.rows[i]);
        DrawRow(s, t, t.rows[i], y, h);
        y += h;
        s.Line(0, y, kPageWidthMm, y, 0.1, QColor(200, 200, 200));
    }
    return y;
}

double DrawTable(Sheet& s, const Table& t, double y) {
    return DrawTableRows(s, t, 0, t.rows.size(), DrawTableHead(s, t, y));
}

// Where each page's part of the table ends: the first part from `top` to `firstBottom`, the
// others from the top of a page to `bottom`. A part that does not hold the rest keeps room
// for the line saying where it continues; every part holds a row at least.
std::vector<size_t> TableBreaks(Sheet& s, const Table& t, double top, double firstBottom,
                                double bottom) {
    QPainter& p = s.Painter();
    p.setFont(CaptionFont());
    const double head = kHeadingMm + RowHeight(s, t, t.captions);
    p.setFont(CellFont());
    std::vector<double> heights;
    for (const auto& cells : t.rows) heights.push_back(RowHeight(s, t, cells));
    std::vector<size_t> ends;
    size_t from = 0;
    double y = top + head, end = firstBottom;
    do {
        size_t to = from;
        for (double used = y; to < heights.size(); ++to) {
            const bool last = to + 1 == heights.size();
            if (to > from && used + heights[to] + (last ? 0 : kNoteRowMm) > end) break;
            used += heights[to];
        }
        ends.push_back(to);
        from = to;
        y = head;
        end = bottom;
    } while (from < heights.size());
    return ends;
}

// Below a part of a table: where it continues, and what is left of it.
double DrawContinued(Sheet& s, double y, const QString& text) {
    QPainter& p = s.Painter();
    p.setFont(PrintFont(8.5, true));
    s.Text(1, y + 0.4, kPageWidthMm - 2, kNoteRowMm - 0.4, text);
    return y + kNoteRowMm;
}

double DrawStatistics(Sheet& s, const TripReport& report, double y) {
    const RecordingAnalysis& a = report.analysis;
    std::vector<std::vector<QString>> rows;
    const auto figures = [](const SeriesFigures& f, bool humidity) -> std::vector<QString> {
        if (f.readings == 0) return {Text(OwnText::kStatsNoReadings), {}, {}};
        const auto shown = [humidity](double v) {
            return humidity ? HumidityText(v) : ShownTemperatureText(v);
        };
        return {shown(f.minimum), shown(f.maximum), SeriesMeanText(f, humidity)};
    };
    std::vector<QString> temp{Text(OwnText::kZoneTemperature)};
    for (QString& cell : figures(a.temperature, false)) temp.push_back(cell);
    temp.push_back(MktText(a));
    rows.push_back(temp);
    if (a.hasHumidity) {
        std::vector<QString> humi{Text(OwnText::kZoneHumidity)};
        for (QString& cell : figures(a.humidity, true)) humi.push_back(cell);
        humi.push_back(QStringLiteral("-"));
        rows.push_back(humi);
    }
    return DrawTable(s,
                     {Text(OwnText::kReportStatistics),
                      {38, 37, 37, 37, 37},
                      {QString(), Text(OwnText::kReportMinimum), Text(OwnText::kReportMaximum),
                       Text(OwnText::kReportMean), Text(OwnText::kReportMkt)},
                      rows},
                     y);
}

// A row per zone; without zones, one line saying nothing is judged.
Table ZoneTable(const RecordingAnalysis& a) {
    if (a.zones.empty())
        return {Text(OwnText::kZonesTitle),
                {kPageWidthMm},
                {QString()},
                {{Text(OwnText::kReportNoLimitsNote)}}};
    Table t{Text(OwnText::kZonesTitle),
            {40, 62, 22, 19, 13, 30},
            {Text(OwnText::kZoneName), Text(OwnText::kZoneCondition), Text(OwnText::kZoneResult),
             Text(OwnText::kZoneBeyond), Text(OwnText::kZoneEvents), Text(OwnText::kZoneFirst)},
            {}};
    for (size_t i = 0; i < a.zones.size(); ++i) {
        ZoneRow row = ZoneRowTexts(a.zones[i], a.zoneResults[i]);
        QString& first = row.cells[kZoneColumnFirst];
        if (first.isEmpty()) first = QStringLiteral("-");
        t.rows.emplace_back(std::begin(row.cells), std::end(row.cells));
    }
    return t;
}

// The zone table laid out on page 1 and the pages after it, before any readings: every zone
// has its row on the report.
struct ZonePages {
    Table table;
    std::vector<size_t> ends;  // where each page's rows end, page 1's first
    double top = 0;            // where the table begins on page 1

    int ExtraPages() const { return int(ends.size()) - 1; }
};

// Page i's part of the zone table (0 for page 1) from y; below a part that does not end the
// table, where it continues and how many zones are left, how many of them triggered.
double DrawZonePart(Sheet& s, const ZonePages& zones, const RecordingAnalysis& a, size_t part,
                    double y) {
    const size_t from = part == 0 ? 0 : zones.ends[part - 1];
    const size_t to = zones.ends[part];
    const QString heading =
        part == 0 ? QString() : Text(OwnText::kReportZonesContinuedFrom).arg(part);
    y = DrawTableRows(s, zones.table, from, to, DrawTableHead(s, zones.table, y, heading));
    if (to >= zones.table.rows.size()) return y;
    const auto rest = a.zoneResults.begin() + std::ptrdiff_t(to);
    const int triggered = int(
        std::count_if(rest, a.zoneResults.end(), [](const ZoneResult& z) { return z.triggered; }));
    return DrawContinued(s, y,
                         Text(OwnText::kReportZonesContinued)
                             .arg(part + 2)
                             .arg(zones.table.rows.size() - to)
                             .arg(triggered));
}

void DrawFooter(Sheet& s, const TripReport& report, int page, int total) {
    QPainter& p = s.Painter();
    const double y = kPageHeightMm - kFooterMm + 1.5;
    s.Line(0, y, kPageWidthMm, y, 0.15);
    p.setFont(PrintFont(8));
    const double third = kPageWidthMm / 3;
    s.Text(0, y + 0.8, third, 5, report.content.recording->m_id);
    s.Text(third, y + 0.8, third, 5, QStringLiteral("%1 / %2").arg(page).arg(total),
           Qt::AlignHCenter | Qt::AlignVCenter);
    s.Text(2 * third, y + 0.8, third, 5,
           Text(OwnText::kReportMade).arg(LocalMinuteText(report.made)),
           Qt::AlignRight | Qt::AlignVCenter);
    p.setFont(PrintFont(7));
    s.Text(0, y + 4.8, kPageWidthMm, 4, RecordingHashLine(report.content));
}

// The chart keeps at least this much of page 1, the zones take what is left above it.
constexpr double kChartMm = 90;
constexpr double kZonesBottomMm = kPageHeightMm - kFooterMm - kChartMm - 14;
// Where the rows of a page after page 1 end.
constexpr double kPageBottomMm = kPageHeightMm - kFooterMm - 2;

// Page 1 down to the statistics; returns where the zones begin.
double DrawFirstPageTop(Sheet& s, const TripReport& report) {
    QPainter& p = s.Painter();
    const CRecording& r = *report.content.recording;
    const PrintSelection& sel = report.content.selection;
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    p.setPen(Qt::black);
    p.setFont(PrintFont(18, true));
    s.Text(0, 0, 120, 10, Text(OwnText::kReportTitle));

    const double left = 118;
    double y = DrawFields(
        s, 0, 13, left, Text(OwnText::kReportLogger),
        {{Text(OwnText::kReportIdentity), r.m_id},
         {Text(OwnText::kReportDescription), r.m_description},
         {Text(OwnText::kReportKindCaption),
          Text(OwnText::kReportKind)
              .arg(Text(kind.humidity ? OwnText::kHistoryTempHumi : OwnText::kHistoryTemperature))
              .arg(r.m_kind)}});
    y = DrawFields(s, 0, y + 3, left, Text(OwnText::kReportRecording),
                   {{Text(OwnText::kReportStart), LocalMinuteText(r.m_startTime)},
                    {Text(OwnText::kReportStop), LocalMinuteText(r.m_stopTime)},
                    {Text(OwnText::kReportInterval), r.m_intervalText},
                    {Text(OwnText::kReportReadings), QString::number(AnalysedCount(r))}});
    p.setFont(PrintFont(9, true));
    s.Text(0, y + 1, left, kRowMm,
           Text(OwnText::kReportPeriod).arg(LocalMinuteText(sel.start), LocalMinuteText(sel.end)));
    y += 1 + kRowMm;
    y = std::max(y, DrawVerdict(s, report, left + 8, 13, kPageWidthMm - left - 8));

    y = DrawStatistics(s, report, y + 5);
    return y + 5;
}

// Page 1's part of the zones, then the chart below them.
void DrawFirstPageRest(Sheet& s, const TripReport& report, const ZonePages& zones) {
    QPainter& p = s.Painter();
    const double y = DrawZonePart(s, zones, report.analysis, 0, zones.top);
    p.setFont(PrintFont(10.5, true));
    s.Text(0, y + 5, kPageWidthMm, 6, Text(OwnText::kReportChart));
    const double chartTop = y + 12;
    const double chartBottom = kPageHeightMm - kFooterMm - 2;
    DrawReportChart(p, s.Rect(0, chartTop, kPageWidthMm, chartBottom - chartTop), report.content,
                    report.analysis.zones, s.PxPerMm());
}

}  // namespace

ReportVerdict VerdictOf(const RecordingAnalysis& analysis) {
    if (analysis.zones.empty()) return ReportVerdict::kNoLimits;
    return Triggered(analysis) > 0 ? ReportVerdict::kAlarm : ReportVerdict::kPass;
}

TripReportProblem MakeTripReport(const CRecording& r, const TripReportRequest& request,
                                 TripReport& report) {
    report = TripReport();
    report.content = MakePrintContent(r, 96);
    if (AnalysedCount(r) == 0) return TripReportProblem::kNoReadings;
    const time64 from = request.from ? request.from : r.m_startTime;
    const time64 to = request.to ? request.to : r.m_stopTime;
    if (!SelectPrintRange(report.content, from, to)) return TripReportProblem::kTimeSetWrong;
    if (report.content.selection.count == 0) return TripReportProblem::kNoReadings;
    const PrintSelection& sel = report.content.selection;
    report.analysis =
        AnalyseReadings(r, sel.first, sel.last, request.activationEnergyKj, request.zones);
    report.verdict = VerdictOf(report.analysis);
    report.readings = request.readings;
    report.made = request.made ? request.made : Now();
    report.activationEnergyKj = request.activationEnergyKj;
    report.content.signingKeyId = request.signingKeyId;
    return TripReportProblem::kNone;
}

bool WriteTripReportPdf(QIODevice& device, const TripReport& report) {
    QPdfWriter writer(&device);
    writer.setResolution(kDpi);
    writer.setTitle(Text(OwnText::kReportTitle) + QStringLiteral(" ") +
                    report.content.recording->m_id);
    writer.setCreator(QStringLiteral("Molvane Velquist"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    const double pxPerMm = kDpi / 25.4;
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    Sheet sheet(painter, pxPerMm);
    // The zones' pages are known once page 1's top is drawn: the footers count them.
    ZonePages zones{ZoneTable(report.analysis), {}, DrawFirstPageTop(sheet, report)};
    zones.ends = TableBreaks(sheet, zones.table, zones.top, kZonesBottomMm, kPageBottomMm);
    const int textPages = report.readings ? TextPageCount(report.content.selection.count) : 0;
    const int before = 1 + zones.ExtraPages();
    const int total = before + textPages;
    DrawFirstPageRest(sheet, report, zones);
    DrawFooter(sheet, report, 1, total);
    for (int part = 1; part < int(zones.ends.size()); ++part) {
        if (!writer.newPage()) return false;
        DrawZonePart(sheet, zones, report.analysis, size_t(part), 0);
        DrawFooter(sheet, report, part + 1, total);
    }
    // The text pages of Print, a little smaller so the footer fits below them.
    const QSize area(int(kPageWidthMm * pxPerMm), int((kPageHeightMm - kFooterMm) * pxPerMm));
    const float scale = float(std::min(kPageWidthMm / 197.3, (kPageHeightMm - kFooterMm) / 284.3));
    // The footer says the recording's hash; the text pages need not say it again.
    PrintContent pages = report.content;
    pages.recordingSha256.clear();
    for (int page = 1; page <= textPages; ++page) {
        if (!writer.newPage()) return false;
        DrawPage(painter, PageKind::Text, pages, page, textPages, kDpi, kDpi, scale, area, before);
        DrawFooter(sheet, report, before + page, total);
    }
    return painter.end();
}
