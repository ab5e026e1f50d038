#pragma once

#include <QStringList>
#include <memory>

#include "recording/recording.h"

class CMolvaneVelquistDlg;

// The application object: chooses the language and the unit, owns the one recording and runs
// the main window until it is closed.
class CMolvaneVelquistApp {
  public:
    CMolvaneVelquistApp();
    ~CMolvaneVelquistApp();

    // Start-up; false when the command line is not understood (the text is in Error()).
    bool InitInstance(const QStringList& arguments);
    const QString& Error() const { return m_error; }
    CMolvaneVelquistDlg* MainWindow() const { return m_mainWindow.get(); }

  private:
    std::unique_ptr<CRecording> m_recording;
    std::unique_ptr<CMolvaneVelquistDlg> m_mainWindow;
    QString m_error;
};
