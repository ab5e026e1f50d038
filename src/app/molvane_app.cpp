#include "app/molvane_app.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>

#include "app/main_window.h"
#include "app/qt_translations.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "session/logger_wiring.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "texts/language.h"
#include "texts/texts.h"

CMolvaneVelquistApp::CMolvaneVelquistApp() = default;
CMolvaneVelquistApp::~CMolvaneVelquistApp() {
    // The session goes first (its chip callbacks and port stop), then the window, then the
    // simulated logger they talked to.
    if (m_mainWindow) m_mainWindow->AttachSession(nullptr);
    m_loggerSession.reset();
    m_mainWindow.reset();
    m_demoLogger.reset();
}

bool CMolvaneVelquistApp::InitInstance(const QStringList& arguments) {
    std::optional<quint16> language;
    bool demo = false;
    QStringList fileWords;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--lang")) {
            language = i + 1 < arguments.size() ? LanguageFromOption(arguments[++i]) : std::nullopt;
            if (!language) {
                m_error = QStringLiteral("--lang takes en or zh");
                return false;
            }
        } else if (a == QLatin1String("--demo")) {
            demo = true;
        } else {
            fileWords.append(a);
        }
    }
    InitLanguage(language);
    InitUnitTexts();
    // Before any widget: the questions' buttons and the file dialogs then speak the language too.
    m_qtTranslator = InstallQtTranslations(g_language);
    if (demo) {
        // A private folder of simulated devices: the chip layers then use nothing else.
        m_demoDir = std::make_unique<QTemporaryDir>();
        if (!m_demoDir->isValid()) {
            m_error = QStringLiteral("cannot create a folder for the demo logger");
            return false;
        }
        qputenv("MOLVANE_SIM_DIR", m_demoDir->path().toLocal8Bit());
    }
    m_recording = std::make_unique<CRecording>();
    m_mainWindow = std::make_unique<CMolvaneVelquistDlg>(*m_recording, QString());
    m_loggerSession = std::make_unique<CLoggerWiring>(*m_recording, *m_mainWindow);
    m_mainWindow->AttachSession(m_loggerSession.get());
    // The scan's status text first: the file named on the command line then reports over it.
    m_loggerSession->Controller().StartupScan();
    // A path with blanks may arrive as several words; the window takes the whole text.
    m_mainWindow->OpenCommandLineFile(fileWords.join(QLatin1Char(' ')));
    m_mainWindow->show();
    if (demo) QTimer::singleShot(1500, m_mainWindow.get(), [this] { PlugInDemoLogger(); });
    return true;
}

void CMolvaneVelquistApp::PlugInDemoLogger() {
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = 2000;
    spec.intervalMinutes = 10;
    // The recording ends about now.
    QDateTime start =
        QDateTime::currentDateTime().addSecs(-60LL * spec.intervalMinutes * spec.count);
    spec.start = {start.date().year(), start.date().month(),  start.date().day(),
                  start.time().hour(), start.time().minute(), 0};
    spec.description = QStringLiteral("Demo cold room");
    std::shared_ptr<SimLogger> logger(SimLogger::Generate(spec));
    m_demoLogger = std::make_unique<SimUsbServer>(logger);
    QString why;
    if (!m_demoLogger->Start(m_demoDir->path(), 0, &why))
        m_mainWindow->SetStatusText(QStringLiteral(" ") + why);
}
