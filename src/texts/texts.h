#pragma once

#include <QString>
#include <QtGlobal>

// The language word chosen at start-up: 2052 shows the Chinese texts, any other value English.
extern quint16 g_language;

// Highest text number; numbers above it and the unused numbers give the empty text.
constexpr unsigned kLastTextNumber = 151;

// The text with the given number in the language that g_language names at the time of the call.
QString LoadText(unsigned number);

// The text in a given language, whatever g_language says (for tests and tables).
QString LoadText(unsigned number, quint16 language);
