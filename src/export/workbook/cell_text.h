#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "export/workbook/workbook_model.h"

// How the engine shows a cell that is no text: what a query returns for it.
namespace workbook {

// A number as a cell shows it in the General format's spirit: whole numbers without a
// fraction ("3", not "3.0"), others in the shortest form that reads back the same.
QString NumberText(double value);

// What a number's format makes of it when shown as text.
enum class DateKind { kNone, kDate, kTime, kDateTime };
DateKind DateKindOf(const NumberFormat& format);

// A date serial (days since 1899-12-30, as the 1900 date system counts them) as
// "YYYY-MM-DD", "HH:MM:SS" or both; nothing for a serial no date has.
std::optional<QString> SerialDateText(double serial, DateKind kind);

// An error code as Excel shows it ("#DIV/0!").
QString ErrorText(quint8 code);

}  // namespace workbook
