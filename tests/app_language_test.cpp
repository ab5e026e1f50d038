// The application object's start-up in each language, as a whole: Qt's own texts included.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include "app/molvane_app.h"
#include "app/qt_translations.h"
#include "platform/system_language.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "app_language_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

bool HasHanCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han) return true;
    return false;
}

// What a user sees of Qt's own texts: the Yes button of a question, a caption of the file
// dialog.
struct QtTexts {
    QString yes;
    QString lookIn;
};
QtTexts ShownQtTexts() {
    QMessageBox question;
    question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return {question.button(QMessageBox::Yes)->text(),
            QCoreApplication::translate("QFileDialog", "Look in:")};
}

TEST(Application, QtOwnTextsSpeakTheChosenLanguage) {
    App();
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                              QLatin1Char('/') + QtCatalogueName(kLanguageChinese) +
                              QStringLiteral(".qm");
    if (!QFileInfo::exists(catalogue))
        GTEST_SKIP() << qPrintable(catalogue)
                     << " is missing: scripts/install-deps.sh installs qt6-translations-l10n";
    // Only simulated loggers, in a folder of none: start-up looks for loggers but finds none.
    QTemporaryDir loggers;
    ASSERT_TRUE(loggers.isValid());
    qputenv("MOLVANE_SIM_DIR", loggers.path().toLocal8Bit());

    const QtTexts english = ShownQtTexts();
    ASSERT_EQ(english.yes, QStringLiteral("&Yes"));
    const struct {
        const char* option;
        quint16 language;
        bool chinese;
    } cases[] = {{"zh", kLanguageChinese, true}, {"en", kLanguageEnglish, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        LanguageScope restore(kLanguageEnglish);
        {
            CMolvaneVelquistApp app;
            ASSERT_TRUE(app.InitInstance({QStringLiteral("--lang"), QLatin1String(c.option)}));
            ASSERT_EQ(g_language, c.language);
            const QtTexts shown = ShownQtTexts();
            if (c.chinese) {
                EXPECT_TRUE(HasHanCharacter(shown.yes)) << qPrintable(shown.yes);
                EXPECT_TRUE(HasHanCharacter(shown.lookIn)) << qPrintable(shown.lookIn);
            } else {
                EXPECT_EQ(shown.yes, english.yes);
                EXPECT_EQ(shown.lookIn, english.lookIn);
            }
        }
        // The catalogue goes with the application object that installed it.
        EXPECT_EQ(ShownQtTexts().yes, english.yes);
    }
    qunsetenv("MOLVANE_SIM_DIR");
}

}  // namespace
