#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace workbook {

// The KEY=value pairs of an ODBC connection string, keys in upper case. A value may be wrapped
// in braces or quotes (then it may hold ';'); the wrapping is removed.
QHash<QString, QString> ParseConnectionString(QStringView text);

}  // namespace workbook
