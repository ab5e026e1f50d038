#pragma once

#include <QString>

#include "export/workbook/statement_parser.h"
#include "export/workbook/workbook_model.h"

namespace workbook {

// Applies a parsed CREATE TABLE, DROP TABLE or INSERT INTO to the workbook. A refused statement
// (false, with the error text) leaves the workbook as it was.
bool ExecuteStatement(Workbook& book, const Statement& statement, QString* error);

}  // namespace workbook
