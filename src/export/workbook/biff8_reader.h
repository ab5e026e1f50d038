#pragma once

#include <QByteArrayView>
#include <QString>

#include "export/workbook/workbook_model.h"

namespace workbook {

// Reads the cells of a BIFF8 "Workbook" stream (Excel 97-2003) into book: every worksheet's
// texts, numbers with their formats, booleans, errors, and the last computed value of each
// formula. Every length, index and position is checked against the stream; a stream that
// breaks a rule is refused as a whole (false, with the reason in problem) rather than read in
// part, since a workbook read in part would be written back without what was left out.
bool ReadBiff8Workbook(QByteArrayView stream, Workbook* book, QString* problem);

}  // namespace workbook
