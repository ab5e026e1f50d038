/*
 * Checks the numbered text table and the own-text table in both languages, then how a language id
 * is chosen from locale names, from the locale environment variables and from a command option,
 * and which temperature unit text follows from it. The lookups are compared against exact strings,
 * leading spaces and line breaks included. Several tests change process-wide state, g_language and
 * the environment, which later tests in the same run also see; only one of them puts the language
 * back through LanguageScope.
 */
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "platform/system_language.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/language.h"
#include "texts/own_texts.h"

namespace {

// One numbered text and the exact English and Chinese strings LoadText must return for it.
struct TextCase {
    unsigned number;
    const char16_t* english;
    const char16_t* chinese;
};

TEST(Texts, BothLanguagesExactly) {
    const TextCase cases[] = {
        {0, u" Ready...", u" 就绪..."},
        {5, u" Serial Number:", u" ID序列号:"},
        {28, u" Data download is complete.", u" 数据下载完成."},
        {40, u" Failure to open this file : ", u" 打开文件失败: "},
        {52, u" ID", u"ID序列号"},
        {80, u"Sure to start?", u"确定启动？"},
        {132, u"Fail to calibrate time", u"时间校准失敗"},
        {143, u"Power is not enough,\n please charge!", u"电量不足,\n请充电！"},
        {151, u"Shutting...", u"正在停止..."},
    };
    // Each mismatch is reported with its text number, so one failing entry does not hide the
    // others.
    for (const TextCase& c : cases) {
        EXPECT_EQ(LoadText(c.number, kLanguageEnglish), QString::fromUtf16(c.english)) << c.number;
        EXPECT_EQ(LoadText(c.number, kLanguageChinese), QString::fromUtf16(c.chinese)) << c.number;
    }
    // Text 143 must keep exactly one line break in each language, not only equal strings.
    EXPECT_EQ(LoadText(143, kLanguageEnglish).count(QLatin1Char('\n')), 1);
    EXPECT_EQ(LoadText(143, kLanguageChinese).count(QLatin1Char('\n')), 1);
}

TEST(Texts, EmptyNumbersAndOutOfRangeInBothLanguages) {
    // These numbers must give an empty text in both languages; 1000 and UINT_MAX are far past the
    // table, so a lookup has to reject them rather than index out of range.
    const unsigned empty[] = {21,  22,  23,  24,  82,  99,  103,  129,
                              133, 140, 144, 149, 152, 153, 1000, UINT_MAX};
    for (unsigned n : empty) {
        EXPECT_TRUE(LoadText(n, kLanguageEnglish).isEmpty()) << n;
        EXPECT_TRUE(LoadText(n, kLanguageChinese).isEmpty()) << n;
    }
}

TEST(Texts, EveryUsedNumberHasBothTexts) {
    int used = 0;
    // Every number up to kLastTextNumber must be either filled in both languages or empty in both;
    // used counts the filled ones.
    for (unsigned n = 0; n <= kLastTextNumber; ++n) {
        const bool en = !LoadText(n, kLanguageEnglish).isEmpty();
        const bool zh = !LoadText(n, kLanguageChinese).isEmpty();
        EXPECT_EQ(en, zh) << n;
        used += en;
    }
    // The expression works out to 89 filled numbers.
    EXPECT_EQ(used, 152 - 4 - 18 - 27 - 8 - 6);
}

TEST(Texts, EveryOwnTextHasBothLanguages) {
    // Walks the OwnText values by integer cast from 0 to kCancel, so it expects them to be
    // contiguous with kCancel the last.
    for (int n = 0; n <= int(OwnText::kCancel); ++n) {
        const QString en = LoadOwnText(OwnText(n), kLanguageEnglish);
        const QString zh = LoadOwnText(OwnText(n), kLanguageChinese);
        EXPECT_FALSE(en.isEmpty()) << n;
        EXPECT_FALSE(zh.isEmpty()) << n;
        // A placeholder one language has, the other has too.
        for (const char* mark : {"%1", "%2"})
            EXPECT_EQ(en.contains(QLatin1String(mark)), zh.contains(QLatin1String(mark))) << n;
    }
}

TEST(Texts, LookupFollowsTheLanguageWordAtEveryCall) {
    LanguageScope zh(kLanguageChinese);
    EXPECT_EQ(LoadText(1), QStringLiteral(u"概述"));
    // LoadText without a language reads g_language at each call, so changing it between calls
    // switches the result at once.
    g_language = 1028;  // any other language is English
    EXPECT_EQ(LoadText(1), QStringLiteral("Summary"));
    g_language = kLanguageChinese;
    // Number 34 returns the same Chinese text as number 1.
    EXPECT_EQ(LoadText(34), QStringLiteral(u"概述"));
}

TEST(Language, LocaleNames) {
    const struct {
        const char* name;
        quint16 id;
    } cases[] = {
        {"zh_CN.UTF-8", kLanguageChinese}, {"zh_CN", kLanguageChinese},
        {"zh_SG.GBK", kLanguageChinese},   {"zh_Hans", kLanguageChinese},
        {"zh_Hans_CN", kLanguageChinese},  {"zh_TW.UTF-8", kLanguageEnglish},
        {"zh_HK", kLanguageEnglish},       {"zh", kLanguageEnglish},
        {"zh_CNX", kLanguageEnglish},      {"en_US.UTF-8", kLanguageEnglish},
        {"C", kLanguageEnglish},           {"", kLanguageEnglish},
    };
    // Only zh_CN, zh_SG and zh_Hans forms give Chinese; zh_TW, zh_HK, a bare zh, zh_CNX and the
    // empty name all fall back to English.
    for (const auto& c : cases) EXPECT_EQ(LanguageIdFromLocaleName(c.name), c.id) << c.name;
}

TEST(Language, FirstSetLocaleVariableDecides) {
    // An empty LC_ALL is skipped, so LC_MESSAGES decides ahead of LANG.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(SystemLanguageId(), kLanguageChinese);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(SystemLanguageId(), kLanguageEnglish);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_SG.UTF-8", 1);
    EXPECT_EQ(SystemLanguageId(), kLanguageChinese);
    // Leaves LANG and LC_ALL at C.UTF-8, so the tests after this one see an English locale.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
}

TEST(Language, OptionOverridesLocaleAndPicksStartUnit) {
    EXPECT_EQ(LanguageFromOption(QStringLiteral("zh")), kLanguageChinese);
    EXPECT_EQ(LanguageFromOption(QStringLiteral("en")), kLanguageEnglish);
    EXPECT_FALSE(LanguageFromOption(QStringLiteral("de")).has_value());

    // InitUnitTexts reads the language set just before: Chinese starts in Celsius, English in
    // Fahrenheit.
    InitLanguage(kLanguageChinese);
    InitUnitTexts();
    EXPECT_EQ(g_tempUnit, g_unitC);
    EXPECT_EQ(g_unitC, QStringLiteral(u"\u00B0C"));
    InitLanguage(kLanguageEnglish);
    InitUnitTexts();
    EXPECT_EQ(g_tempUnit, g_unitF);
    EXPECT_EQ(g_unitF, QStringLiteral(u"\u00B0F"));
    EXPECT_EQ(g_unitRH, QStringLiteral("%RH"));
}

}  // namespace
