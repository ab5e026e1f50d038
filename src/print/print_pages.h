#pragma once

#include <QPainter>
#include <QSize>

#include "print/curve_page.h"
#include "print/page_layout.h"
#include "print/print_content.h"
#include "print/text_page.h"

// One entry for whoever prints or previews: which kind of pages, how many, their size, and
// page k of them drawn onto a painter.

enum class PageKind { Curve, Text };

// Curve pages are as many as asked for (1 to 99); text pages follow from the selection.
int PageCount(PageKind kind, const PrintContent& content, int requestedCurvePages);

// The nominal page of the kind in device pixels for a target resolution and scale.
QSize PageSize(PageKind kind, int dpiX, int dpiY, float s);

// Lays out a page of the kind and draws page `page` of `totalPages`. A valid `area` (a printer's
// printable area in pixels) replaces the page size, so the white page fills it. Text pages
// that follow others are numbered on from `pagesBefore`.
void DrawPage(QPainter& painter, PageKind kind, const PrintContent& content, int page,
              int totalPages, int dpiX, int dpiY, float s, QSize area = QSize(),
              int pagesBefore = 0);
