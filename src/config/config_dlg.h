#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/config_logic.h"

class CLoggerLink;
class CRecording;

// The configuration dialog ("Config"): start a connected logger with a new start time,
// interval, alarm limits and description, or stop it. The widgets only show and forward; what
// the buttons do is CConfigLogic's.
class CConfigDlg : public QDialog, public ConfigView {
  public:
    CConfigDlg(CRecording& recording, CLoggerLink& link, QWidget* parent = nullptr);
    ~CConfigDlg() override;

    // Set before the dialog runs: the main window's scale factor.
    void SetScale(float scale) { m_scale = scale; }
    float Scale() const { return m_scale; }

    // Lays the dialog out, sets its texts and starts its timer; exec() calls it, tests may too.
    void Initialise();
    // Message 1132, handed on by the main window while the dialog is open.
    void OnClockRead() { m_logic.OnClockRead(); }

    CConfigLogic& Logic() { return m_logic; }
    QWidget* Control(int id) const;

    // Seams for the question and the message box, so tests drive the commands.
    std::function<bool(const QString&)> m_ask;
    std::function<void(const QString&)> m_tell;

    int exec() override;

    // ConfigView
    void SetText(int id, const QString& text) override;
    QString Text(int id) const override;
    void Enable(int id, bool enabled) override;
    void Show(int id, bool shown) override;
    time64 ChosenStart() const override;
    int ChosenIntervalMinutes() const override;
    void SetIntervalMinutes(int minutes) override;
    bool Ask(const QString& question) override;
    void Tell(const QString& message) override;
    void RepaintBattery() override;
    void StartTimer(int milliseconds) override;
    void End(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void LayoutForScale();

    CConfigLogic m_logic;
    float m_scale = 1.0f;
    bool m_initialised = false;
    bool m_ending = false;
    QTimer m_timer;
};
