/*
 * Draws one text page of a printout: page 1 as the summary lines, each later page as a slice of
 * the reading table under its column captions, with "n/N" at the top. DrawTextPage wraps the
 * drawing in save and restore, so the fonts and grey row backgrounds set here do not outlast the
 * page. TableRowsOnPage gives each table page its slice, and DrawTable numbers the rows across the
 * whole selection.
 */
#include "print/text_page.h"

#include <algorithm>
#include <vector>

#include "print/page_primitives.h"
#include "print/print_texts.h"
#include "texts/texts.h"

int TableRowsOnPage(int page, int count, int rowsPerPage) {
    if (page < 2) return 0;
    const int before = (page - 2) * rowsPerPage;
    // Only the last, partly filled page gets fewer rows, and pages past the selection get 0. With
    // 40 rows per page and 100 readings, pages 2 and 3 get 40, page 4 gets 100 - 80 = 20 and page
    // 5 gets max(-20, 0) = 0.
    if ((page - 1) * rowsPerPage - count > 0) return std::max(count - before, 0);
    return rowsPerPage;
}

namespace {

void DrawSummary(QPainter& painter, const TextPageLayout& l, const PrintContent& c) {
    int line = l.summaryY;
    bool firstLine = true;
    for (const QString& text : SummaryLines(c)) {
        if (!firstLine) line += l.lineStep;
        firstLine = false;
        DrawTextAt(painter, l.summaryX, line, text);
    }
}

void DrawTable(QPainter& painter, const TextPageLayout& l, const PrintContent& c, int page) {
    const CRecording& r = *c.recording;
    const bool humidity = KindInfo(r.m_kind).humidity;
    DrawTextAt(painter, l.identityX, l.identityY, r.m_id.left(20));
    painter.setFont(l.tableFont);
    DrawTextAt(painter, l.columnX[0], l.captionY, LoadText(30));
    DrawTextAt(painter, l.columnX[1], l.captionY, LoadText(31));
    DrawTextAt(painter, l.columnX[2], l.captionY, LoadText(32));
    if (humidity) DrawTextAt(painter, l.columnX[3], l.captionY, LoadText(33));

    const int before = (page - 2) * l.rowsPerPage;
    const int rows = TableRowsOnPage(page, c.selection.count, l.rowsPerPage);
    for (int N = 1; N <= rows; ++N) {
        // The shades run 246 to 254 for rows 1 to 9, then 245 at every tenth row.
        const int g = 245 + N % 10;
        // The grey stays the background of whatever text follows on this page.
        SetTextBackground(painter, QColor(g, g, g));
        // Rows are fetched by their 1-based number in the whole selection, so row N on page 3 at
        // 40 rows per page is row 40 + N.
        const TableRowTexts row = TableRow(c, before + N);
        const int y = l.captionY + N * l.rowHeight;
        DrawTextAt(painter, l.columnX[0], y, row.number);
        DrawTextAt(painter, l.columnX[1], y, row.time);
        DrawTextAt(painter, l.columnX[2], y, row.temperature);
        if (humidity) DrawTextAt(painter, l.columnX[3], y, row.humidity);
    }
}

}  // namespace

void DrawTextPage(QPainter& painter, const TextPageLayout& l, const PrintContent& c, int page,
                  int totalPages, int pagesBefore) {
    painter.save();
    BeginPage(painter, l.scale, l.pageWidth, l.pageHeight);
    painter.setFont(l.largeFont);
    // Numbering continues from the earlier pages: page 2 of 3 after 2 pages reads "4/5".
    DrawTextAt(painter, l.pageNumberX, l.pageNumberY,
               QStringLiteral("%1/%2").arg(page + pagesBefore).arg(totalPages + pagesBefore));
    if (page == 1)
        DrawSummary(painter, l, c);
    else
        DrawTable(painter, l, c, page);
    painter.restore();
}
