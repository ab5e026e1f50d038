#pragma once

#include <QString>

#include "export/workbook/workbook_model.h"

namespace workbook {

// The largest .xls file read: far beyond what a workbook of 65536 rows holds, so that a file
// that is no workbook is not read into memory whole.
inline constexpr qint64 kMaxWorkbookFileSize = qint64(512) * 1024 * 1024;

// Reads every worksheet's cells of an .xls file into book, each as the type it has (see
// ReadBiff8Workbook). A sheet name longer than a sheet name may be is cut, a text longer than
// a cell may hold too. False with the reason when the file is no readable workbook; book is
// then left as it was.
bool ReadWorkbook(const QString& path, Workbook* book, QString* error);

// The same for the file's bytes; path only names it in the error.
bool ReadWorkbookBytes(QByteArrayView file, const QString& path, Workbook* book, QString* error);

}  // namespace workbook
