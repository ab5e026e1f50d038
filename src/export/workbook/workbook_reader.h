#pragma once

#include <QString>

#include "export/workbook/workbook_model.h"

namespace workbook {

// Reads every sheet's cell values of an .xls file (through libfreexl) into book, as texts the
// way the cells show them. Formatting and formulas are not read; a sheet name longer than a
// sheet name may be is cut, a text longer than a cell may hold too. False with the reason
// when the file is no readable workbook; book is then left as it was.
bool ReadWorkbook(const QString& path, Workbook* book, QString* error);

// A number as a cell shows it in the General format's spirit: whole numbers without a
// fraction ("3", not "3.0"), others in the shortest form that reads back the same.
QString NumberText(double value);

}  // namespace workbook
