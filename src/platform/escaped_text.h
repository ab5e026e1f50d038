#pragma once

#include <QString>

// A text on one line, as mvlog prints every text it did not make: a backslash, tab, CR and LF
// as \\, \t, \r and \n, any other control character as \xHH. The readings' canonical form, the
// audit trail's entries and a signature's trusted comment escape the same way.
QString EscapedText(const QString& text);
