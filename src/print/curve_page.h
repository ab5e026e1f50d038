#pragma once

#include <QPainter>

#include "print/page_layout.h"
#include "print/print_content.h"

// Draws curve page `page` (from 1) of `totalPages` onto the painter's device: the header table
// with the recording's key values, then three chart strips that each show a third of the page's
// share of the selection.
void DrawCurvePage(QPainter& painter, const CurvePageLayout& layout, const PrintContent& content,
                   int page, int totalPages);
