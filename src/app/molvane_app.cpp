#include "app/molvane_app.h"

#include "app/main_window.h"
#include "recording/units.h"
#include "texts/language.h"
#include "texts/texts.h"

CMolvaneVelquistApp::CMolvaneVelquistApp() = default;
CMolvaneVelquistApp::~CMolvaneVelquistApp() = default;

bool CMolvaneVelquistApp::InitInstance(const QStringList& arguments) {
    std::optional<quint16> language;
    QStringList fileWords;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--lang")) {
            language = i + 1 < arguments.size() ? LanguageFromOption(arguments[++i]) : std::nullopt;
            if (!language) {
                m_error = QStringLiteral("--lang takes en or zh");
                return false;
            }
        } else {
            fileWords.append(a);
        }
    }
    InitLanguage(language);
    InitUnitTexts();
    m_recording = std::make_unique<CRecording>();
    // A path with blanks may arrive as several words; the window takes the whole text.
    m_mainWindow =
        std::make_unique<CMolvaneVelquistDlg>(*m_recording, fileWords.join(QLatin1Char(' ')));
    m_mainWindow->show();
    return true;
}
