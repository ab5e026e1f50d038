/*
 * Splits an ODBC connection string into upper-case keys and their values in one left-to-right
 * pass, stripping braces or quotes around a value.
 */
#include "export/workbook/connection_string.h"

namespace workbook {

QHash<QString, QString> ParseConnectionString(QStringView text) {
    QHash<QString, QString> pairs;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), at);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), at);
        // A part with no '=' before its ';' is skipped: in "abc;X=1" only X is kept.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A part without '=' carries nothing.
            if (semicolon < 0) break;
            at = semicolon + 1;
            continue;
        }
        const QString key = text.mid(at, equals - at).trimmed().toString().toUpper();
        at = equals + 1;
        while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
        QString value;
        const QChar open = at < text.size() ? text[at] : QChar();
        const QChar close = open == QLatin1Char('{')    ? QLatin1Char('}')
                            : open == QLatin1Char('"')  ? QLatin1Char('"')
                            : open == QLatin1Char('\'') ? QLatin1Char('\'')
                                                        : QChar();
        // In braces a '}' is written twice; the first single one closes the value.
        qsizetype closing = close.isNull() ? -1 : text.indexOf(close, at + 1);
        // Trace for "K={a;b}}c};X=1": the first '}' is doubled, so "a;b}" is kept and the search
        // goes on; the next single '}' closes, so K gets "a;b}c" and X gets "1".
        QString quoted;
        qsizetype from = at + 1;
        while (closing >= 0 && open == QLatin1Char('{') && closing + 1 < text.size() &&
               text[closing + 1] == QLatin1Char('}')) {
            quoted += text.mid(from, closing + 1 - from);
            from = closing + 2;
            closing = text.indexOf(close, from);
        }
        // Without a closing mark the value, opening mark included, runs to the next ';'.
        if (closing >= 0) {
            value = quoted + text.mid(from, closing - from).toString();
            at = closing + 1;
            // Anything between the closing mark and the next ';' is dropped, and a wrapped value
            // is not trimmed.
            const qsizetype next = text.indexOf(QLatin1Char(';'), at);
            at = next < 0 ? text.size() : next + 1;
        } else {
            const qsizetype next = text.indexOf(QLatin1Char(';'), at);
            const qsizetype end = next < 0 ? text.size() : next;
            value = text.mid(at, end - at).trimmed().toString();
            at = end + 1;
        }
        // An empty key is dropped; a repeated key keeps its last value, as insert replaces.
        if (!key.isEmpty()) pairs.insert(key, value);
    }
    return pairs;
}

}  // namespace workbook
