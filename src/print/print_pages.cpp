/*
 * Answers page count, page size and page drawing for each page kind. Curve pages are wide (290 by
 * 200 on the page scale) and text pages tall (200 by 290). Each draw builds a fresh layout for the
 * resolution and scale before handing the page to its drawer.
 */
#include "print/print_pages.h"

int PageCount(PageKind kind, const PrintContent& content, int requestedCurvePages) {
    return kind == PageKind::Curve ? CurvePageCount(requestedCurvePages)
                                   : TextPageCount(content.selection.count);
}

QSize PageSize(PageKind kind, int dpiX, int dpiY, float s) {
    const PageScale p = PageScale::For(dpiX, dpiY, s);
    return kind == PageKind::Curve ? QSize(p.X(290), p.Y(200)) : QSize(p.X(200), p.Y(290));
}

void DrawPage(QPainter& painter, PageKind kind, const PrintContent& content, int page,
              int totalPages, int dpiX, int dpiY, float s, QSize area, int pagesBefore) {
    if (kind == PageKind::Curve) {
        CurvePageLayout layout;
        LayoutCurvePage(layout, dpiX, dpiY, s);
        // Only the page size is replaced, and only after layout, so every other layout position
        // stays as computed for the resolution and scale.
        if (area.isValid()) layout.pageWidth = area.width(), layout.pageHeight = area.height();
        DrawCurvePage(painter, layout, content, page, totalPages);
        return;
    }
    TextPageLayout layout;
    LayoutTextPage(layout, dpiX, dpiY, s);
    if (area.isValid()) layout.pageWidth = area.width(), layout.pageHeight = area.height();
    DrawTextPage(painter, layout, content, page, totalPages, pagesBefore);
}
