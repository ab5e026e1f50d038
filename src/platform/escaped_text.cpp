/*
 * Rewrites text to fit one line: backslash, tab, CR and LF become two-character escapes, and any
 * other control character or DEL becomes \x with two lowercase hex digits, so U+0001 gives \x01.
 * The reserve covers only the unescaped length, and escapes grow the result past it.
 */
#include "platform/escaped_text.h"

QString EscapedText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (u == u'\t')
            escaped += QStringLiteral("\\t");
        else if (u == u'\r')
            escaped += QStringLiteral("\\r");
        else if (u == u'\n')
            escaped += QStringLiteral("\\n");
        else if (u < 32 || u == 127)
            escaped += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}
