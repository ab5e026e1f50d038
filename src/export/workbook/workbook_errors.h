#pragma once

#include <QString>
#include <QStringView>

// Every text the workbook engine reports, in one place so that callers and tests see the same
// words. English, as the engine's own messages.
namespace workbook::errors {

QString NotOpen();
QString AlreadyOpen();
QString NoDriver();
QString UnknownDriver(QStringView driver);
QString NoPath();
QString FolderMissing(QStringView path);
QString FileMissing(QStringView path);
QString NotAWorkbook(QStringView path, QStringView reason);
QString ReadOnly();
QString WriteFailed(QStringView path, QStringView reason);

QString TableExists(QStringView table);
QString TableMissing(QStringView table);
QString BadSheetName(QStringView table);
QString TooManyColumns(QStringView table);
QString TableFull(QStringView table);
QString DuplicateColumn(QStringView column);
QString UnknownColumn(QStringView column);
QString MoreValues();
QString FewerValues();
QString TextTooLong();
QString Unterminated();
QString Syntax(QStringView detail);
QString NotAQuery();
QString IsAQuery();

}  // namespace workbook::errors
