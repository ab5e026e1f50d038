/*
 * Maps the POSIX locale variables to the loggers' language numbers. Only Chinese locale names for
 * the mainland, Singapore or the Hans script give Simplified Chinese, and every other name gives
 * English.
 */
#include "platform/system_language.h"

#include <cstdlib>
#include <cstring>

namespace {

// True when name begins with prefix and the prefix ends at a locale name boundary.
bool HasLocalePrefix(const char* name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return false;
    // The boundary check keeps "zh_CNX" from matching, while "zh_CN.UTF-8", "zh_CN@x" and
    // "zh-Hans-CN" do match.
    const char next = name[n];
    return next == '\0' || next == '.' || next == '@' || next == '_' || next == '-';
}

}  // namespace

quint16 LanguageIdFromLocaleName(const char* name) {
    if (!name) return kLanguageEnglish;
    for (const char* zh : {"zh_CN", "zh_SG", "zh_Hans", "zh-Hans", "zh-CN", "zh-SG"}) {
        if (HasLocalePrefix(name, zh)) return kLanguageChinese;
    }
    return kLanguageEnglish;
}

quint16 SystemLanguageId() {
    // An empty variable is skipped like an unset one, and the first non-empty one alone decides:
    // LC_ALL=zh_TW with LANG=zh_CN gives English.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return LanguageIdFromLocaleName(value);
    }
    return kLanguageEnglish;
}
