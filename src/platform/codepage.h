#pragma once

#include <QByteArray>
#include <QString>

// Loggers and recording files carry descriptions as single-byte/double-byte text in code
// page 936 (GBK). ASCII maps to itself in both directions.

// Encodes text in code page 936. Characters that the code page cannot hold become '?'.
// When maxBytes is given the result is cut to at most that many bytes, never inside a
// double-byte character.
QByteArray ToCodePage936(const QString& text, qsizetype maxBytes = -1);

// Decodes code page 936 bytes up to the first zero byte (or all of them). Byte sequences
// that are not valid GBK become U+FFFD; a lead byte cut off at the end is dropped.
QString FromCodePage936(const char* bytes, qsizetype length);
inline QString FromCodePage936(const QByteArray& bytes) {
    return FromCodePage936(bytes.constData(), bytes.size());
}
