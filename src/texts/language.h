#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Every program takes "--lang en" or "--lang zh" to override the language of the locale.
// Returns the language id for an option value, or nothing when the value is not one of them.
std::optional<quint16> LanguageFromOption(const QString& value);

// Start-up choice of the language: g_language from the option when given, else from the locale.
void InitLanguage(std::optional<quint16> languageOverride);
