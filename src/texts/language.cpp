/*
 * Turns a --lang value into a language id and sets g_language once at start-up, taking the
 * system's language when no override is given.
 */
#include "texts/language.h"

#include "platform/system_language.h"
#include "texts/texts.h"

std::optional<quint16> LanguageFromOption(const QString& value) {
    if (value == QLatin1String("en")) return kLanguageEnglish;
    if (value == QLatin1String("zh")) return kLanguageChinese;
    return std::nullopt;
}

void InitLanguage(std::optional<quint16> languageOverride) {
    g_language = languageOverride ? *languageOverride : SystemLanguageId();
}
