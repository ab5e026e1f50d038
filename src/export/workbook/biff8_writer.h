#pragma once

#include <QByteArray>

#include "export/workbook/workbook_model.h"

namespace workbook {

// The "Workbook" stream of a BIFF8 file (Excel 97-2003) holding the workbook's sheets, every
// cell a text from the shared string table. A workbook without sheets gets one empty sheet,
// as every reader wants at least one.
QByteArray WriteBiff8Workbook(const Workbook& book);

}  // namespace workbook
