#pragma once

#include <QPainter>

#include "print/page_layout.h"
#include "print/print_content.h"

// Draws text page `page` (from 1) of `totalPages` onto the painter's device: page 1 is the
// summary of the selection, each later page a table of up to rowsPerPage readings. Pages that
// follow others of a longer document are numbered on from `pagesBefore`.
void DrawTextPage(QPainter& painter, const TextPageLayout& layout, const PrintContent& content,
                  int page, int totalPages, int pagesBefore = 0);

// Readings on a table page (page 2 and later) of a selection of `count`.
int TableRowsOnPage(int page, int count, int rowsPerPage);
