#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "app/status_line.h"
#include "recording/recording.h"
#include "session/auto_download.h"
#include "session/session_window.h"

struct ArchivedDownload;
struct SavePlan;
struct SigningKey;
class CActionRecorder;
struct ArchivedLogger;
struct StretchReadings;
class CHistoryDlg;
class CLoggerWiring;
class CLoggerLink;
class CSessionController;
class CSummFormView;
class CDataFormView;
class CDataModelView;
class CAnalysisFormView;
class QLabel;
class QTabWidget;
class QProgressBar;
class QTimer;

// Control ids of the main window.
enum MainControl : int {
    IDC_BANNER = 1001,
    IDC_UNIT_C = 1002,
    IDC_UNIT_F = 1003,
    IDC_DOWNLOAD = 1004,
    IDC_SAVE = 1005,
    IDC_OPEN = 1006,
    IDC_PRINT = 1007,
    IDC_START_SETTING = 1008,
    IDC_PAGES = 1011,
    IDC_PROGRESS = 1015,
    IDC_BATTERY = 1016,
    IDC_STATUS = 1019,
    IDC_CHART_FRAME = 1022,
    IDC_CALIBRATE = 1129,
    IDC_UNIT_FRAME = 1130,
    IDC_LOGGER_CLOCK = 1134,
    IDC_LOGGER_STATE = 1135,
    IDC_EXIT = 2,
};

// The main window: command buttons, the unit switch, the summary, record list and analysis
// pages in a tab control with the tabs at the bottom, the chart page beside them, the battery
// strip, the status line and the progress bar. It scales itself and every page once so that it
// fills 90 per cent of the screen.
class CMolvaneVelquistDlg : public QDialog, public SessionWindow {
  public:
    // The window lays itself out once, for the given screen size (the primary screen's when
    // none is given), and opens the recording file named on the command line, if any.
    CMolvaneVelquistDlg(CRecording& recording, const QString& cmdLineFile,
                        const QSize& screen = QSize(), QWidget* parent = nullptr);
    ~CMolvaneVelquistDlg() override;

    float Scale() const { return m_scale; }

    QWidget* Control(int id) const;
    CSummFormView* SummaryPage() const { return m_summary; }
    CDataFormView* DataPage() const { return m_data; }
    CDataModelView* ChartPage() const { return m_chart; }
    CAnalysisFormView* AnalysisPage() const { return m_analysis; }
    QString StatusText() const;
    void SetStatusText(const QString& text) override;

    // Commands.
    void OnOpen();
    void OnSave();
    // Opens the print preview over a recording with readings.
    void OnPrint();
    // Asks for a PDF file and writes the trip report of the recording there, judged against
    // the zones the Analysis page shows, off the window's thread; the status line tells how it
    // went once it is written.
    void OnReport(bool readings);
    // Reports being written now (the unit switch waits for them).
    int ReportsWriting() const { return m_reportsWriting; }
    // Work on files still under way off the window's thread: reports written, station keys
    // loaded for signing, audit trail entries and signatures (tests wait for it).
    int FilesPending() const;
    void OnUnit(bool fahrenheit);
    void OnExit();
    void OnTabChanged(int index);
    void ShowAbout();
    // The archive's history beside the window (its context menu); returned so tests drive it.
    CHistoryDlg* OnHistory();
    // Puts a stretch of the archive's history on the pages as an opened file; false, said on
    // the status line, while a download fills the recording.
    bool ShowHistoryStretch(const ArchivedLogger& logger, const StretchReadings& stretch);
    // Where downloads are archived (its context menu).
    void OnArchiveSetting();
    // Opens a recording file by path and shows name in the status line (Open, command line).
    void OpenRecording(const QString& path, const QString& name);
    // A recording file named on the command line (possibly in double quotes).
    void OpenCommandLineFile(const QString& text);
    // Hands the window's commands to the logger session (the application object wires it);
    // null detaches it.
    void AttachSession(CLoggerWiring* session);
    // Refreshes the pages and the battery strip after the recording changed.
    void RefreshPages() override;
    void RepaintBattery() override;

    CLoggerLink& Link();
    CSessionController& Session();

    // SessionWindow
    void SetProgress(int position) override;
    void EnableControl(int id, bool enabled) override;
    void ShowControl(int id, bool shown) override;
    void SetControlText(int id, const QString& text) override;
    void RefreshSummary() override;
    void OpenConfigDialog() override;
    void OnSessionEvent(const SessionEvent& event) override;
    // Keeps the downloaded recording in the data folder (unless turned off) and says where,
    // then archives it off the window's thread and says so once it is known.
    void DownloadEnded(bool partial);
    // With "Download automatically" on, a logger that arrives with readings is downloaded as a
    // press of Download would, once while it stays attached.
    void LoggerReady(const QString& place);

    // Seams for the file dialogs and the Yes/No question, so tests drive the commands.
    std::function<QString()> m_chooseOpenFile;
    // The path chosen to save under and the filter chosen (SaveFilter); an empty path cancels.
    struct SaveChoice {
        QString path;
        int filter = 1;
    };
    std::function<SaveChoice(const QString& defaultName)> m_chooseSaveFile;
    // The PDF file for a trip report; an empty path cancels.
    std::function<QString(const QString& defaultName)> m_chooseReportFile;
    // A message for the user in a box of its own (an export's refusal, a missing driver).
    std::function<void(const QString& message)> m_showMessage;
    std::function<bool(const QString& question)> m_askYesNo;
    // Called with the configuration dialog before it runs (tests answer its questions).
    std::function<void(class CConfigDlg&)> m_prepareConfigDialog;
    // Called with the print preview before it runs (tests drive it and close it).
    std::function<void(class CMvrdPrintDlg&)> m_preparePrintDialog;

  protected:
    void reject() override;  // Escape and the close box ask before leaving
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void CreateControls();
    void LayoutForScreen(const QSize& screen);
    // True, with the reason on the status line, while a download fills the recording: Open
    // and Save must not act on it then, however they were reached.
    bool DownloadUnderWay();

    CRecording& m_recording;
    float m_scale = 1.0f;
    QFont m_font;
    bool m_closing = false;
    // The recording on screen came from a download that is neither saved nor kept.
    bool m_unsavedDownload = false;
    // The file the recording on screen was read from, which its report must not replace.
    QString m_openedFile;

    CSummFormView* m_summary = nullptr;
    CDataFormView* m_data = nullptr;
    CDataModelView* m_chart = nullptr;
    CAnalysisFormView* m_analysis = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    CLoggerWiring* m_wiring = nullptr;
    CSessionController* m_session = nullptr;
    AutoDownload m_autoDownload;
    // The status line as the program set it, the file it names apart, and how many loggers
    // besides the one served are attached (said after it).
    StatusParts m_statusParts;
    int m_otherLoggers = 0;
    void ShowStatus();
    // Counts every new status, so an archive's late word goes only after the status it belongs
    // to, never after a newer download's or a file's.
    int m_statusSerial = 0;
    void ArchiveDownload(const QString& keptPath, bool partial);
    // Writes the files of a Save from the recording given, signed with the key when one is
    // given, and records them in the audit trail.
    void WriteSave(CRecording& recording, const SavePlan& plan, const SigningKey* key);
    // A file asked to be signed is never written unsigned: the key is loaded (or made) off the
    // window's thread first, then `write` runs with it; without a usable one the status line
    // says why the file `name` was not written, and `refused` runs.
    void WithSigningKey(const QString& name, std::function<void(const SigningKey&)> write,
                        std::function<void()> refused = {});
    // A file asked to be signed that is not written, as no key can sign it.
    void NotWrittenUnsigned(const QString& name, const SigningKey& key);
    // A key made for files that were then not written is told all the same.
    void TellKeyMade(const SigningKey* key);
    // The audit trail's entries and the signatures, off the window's thread.
    std::unique_ptr<CActionRecorder> m_recorder;
    int m_keysLoading = 0;
    void DownloadArchived(const ArchivedDownload& archived, int statusSerial);
    void UpdateSaveAndPrint();
    // The report's texts are made on its thread in the unit shown: the unit stays while one is
    // written.
    int m_reportsWriting = 0;
    void UpdateUnitSwitch();
    // A status that names a file: the words, then the name.
    void SetStatusNamingFile(const QString& words, const QString& name,
                             const QString& reason = QString());
    // Says in Calibration Time's tooltip why it is off, where the reason is not on screen.
    void UpdateCalibrationTip();
};
