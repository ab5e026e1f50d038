#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "archive/archive_browse.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// The archive's history: its loggers with their excursions in a period, the stretches of the
// chosen logger's history in it, and Show, which hands the chosen stretch to the window. Every
// read of the archive runs off the window's thread; a read overtaken by a newer one is dropped.
class CHistoryDlg : public QDialog {
  public:
    // Puts a stretch on the window's pages; false when it cannot now (a download under way:
    // the window says so).
    using ShowStretch = std::function<bool(const ArchivedLogger&, const StretchReadings&)>;

    CHistoryDlg(float scale, ShowStretch show, QWidget* parent);

    // The period chosen: the last 30 days up to the dialog's opening unless changed.
    HistoryPeriod Period() const;
    // Reads of the archive under way.
    bool Reading() const { return m_reads > 0; }

    QTableWidget* LoggerTable() const { return m_loggerTable; }
    QTableWidget* StretchTable() const { return m_stretchTable; }
    QPushButton* ShowButton() const { return m_show; }
    QCheckBox* WholeHistory() const { return m_whole; }
    QLabel* StatusLabel() const { return m_status; }
    QLabel* StretchCaption() const { return m_stretchCaption; }

  private:
    void ReadLoggers();
    void LoggersRead(const ArchiveLoggers& read);
    void ReadStretches();
    void StretchesRead(const LoggerStretches& read);
    void OnShow();
    void StretchRead(const ArchivedLogger& logger, const StretchReadings& read);
    void UpdateShowButton();
    void ReadFailed(const ArchiveResult& result);
    // The logger of the selected row, or none.
    const LoggerInPeriod* SelectedLogger() const;

    ShowStretch m_showStretch;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QCheckBox* m_whole = nullptr;
    QTableWidget* m_loggerTable = nullptr;
    QLabel* m_stretchCaption = nullptr;
    QTableWidget* m_stretchTable = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_show = nullptr;
    QTimer* m_periodChanged = nullptr;

    QString m_archiveName;  // where the archive is, as its last read found
    QString m_archiveText;  // how many loggers it holds, and where it is
    std::vector<LoggerInPeriod> m_loggers;
    std::vector<StretchFacts> m_stretches;
    int m_stretchesOf = -1;  // the logger id whose stretches are listed
    // Each kind of read counts its requests; only the newest one's answer is taken.
    int m_loggersRequest = 0;
    int m_stretchesRequest = 0;
    bool m_showing = false;  // one Show at a time
    int m_reads = 0;
};
