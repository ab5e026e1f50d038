#pragma once

#include <QtGlobal>

// Language identifiers as the loggers' home platform numbers them.
constexpr quint16 kLanguageEnglish = 1033;
constexpr quint16 kLanguageChinese = 2052;

// The user's default language from the locale variables (LC_ALL, then LC_MESSAGES, then LANG;
// the first one that is set and not empty decides): Simplified Chinese locales give 2052,
// anything else 1033.
quint16 SystemLanguageId();

// The same rule for one locale name such as "zh_CN.UTF-8"; exposed for tests.
quint16 LanguageIdFromLocaleName(const char* name);
