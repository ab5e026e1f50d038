#pragma once

#include <QStringList>
#include <memory>

#include "recording/recording.h"

class CLoggerWiring;
class CMolvaneVelquistDlg;
class QTemporaryDir;
class QTranslator;
class SimUsbServer;

// The application object: chooses the language and the unit, owns the one recording, creates
// the main window and wires the logger session to it, and runs the window until it is closed.
class CMolvaneVelquistApp {
  public:
    CMolvaneVelquistApp();
    ~CMolvaneVelquistApp();

    // Start-up; false when the command line is not understood (the text is in Error()).
    // --demo plugs in a simulated logger (kind 4, a few thousand readings) shortly after the
    // window appears, so the whole road can be seen without hardware.
    bool InitInstance(const QStringList& arguments);
    const QString& Error() const { return m_error; }
    CMolvaneVelquistDlg* MainWindow() const { return m_mainWindow.get(); }

  private:
    void PlugInDemoLogger();

    // Qt's own texts in the chosen language, installed on the application while it lives.
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<CRecording> m_recording;
    std::unique_ptr<QTemporaryDir> m_demoDir;
    std::unique_ptr<CMolvaneVelquistDlg> m_mainWindow;
    // The link and the session logic of the main window; they go before the window.
    std::unique_ptr<CLoggerWiring> m_loggerSession;
    std::unique_ptr<SimUsbServer> m_demoLogger;
    QString m_error;
};
