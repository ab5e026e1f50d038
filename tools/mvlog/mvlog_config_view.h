#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>

#include "config/config_logic.h"

// The configuration dialog with no dialog, for mvlog start and stop: it keeps the texts its
// logic sets, answers the question with Yes, gives the start and interval the command line
// chose as its pickers would, and shows its messages on standard error. Its timer ticks on the
// event loop as the dialog's does.
class HeadlessConfigView final : public ConfigView {
  public:
    explicit HeadlessConfigView(std::FILE* err);

    // The start the picker gives; unset, the computer's time when asked.
    std::optional<time64> m_start;
    std::function<time64()> m_now;
    // Called on each tick of the timer the logic starts.
    std::function<void()> m_onTimer;

    QStringList Told() const { return m_told; }
    bool Ended() const { return m_ended; }

    // ConfigView
    void SetText(int id, const QString& text) override { m_texts[id] = text; }
    QString Text(int id) const override { return m_texts.value(id); }
    void Enable(int, bool) override {}
    void Show(int, bool) override {}
    time64 ChosenStart() const override;
    int ChosenIntervalMinutes() const override { return m_intervalMinutes; }
    void SetIntervalMinutes(int minutes) override { m_intervalMinutes = minutes; }
    bool Ask(const QString&) override { return true; }
    void Tell(const QString& message) override;
    void RepaintBattery() override {}
    void StartTimer(int milliseconds) override { m_timer.start(milliseconds); }
    void End(int result) override;

  private:
    std::FILE* const m_err;
    QHash<int, QString> m_texts;
    int m_intervalMinutes = 0;
    QStringList m_told;
    bool m_ended = false;
    QTimer m_timer;
};
