#pragma once

#include <QWidget>
#include <functional>

#include "recording/zone_choice.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Chooses the alarm zones the Analysis page judges with: a preset, or own zones typed as
// zone-file lines. Own zones are applied with Apply, and only while every line is good; a bad
// line is named by its number and nothing changes. A preset applies when chosen.
class CZoneEditor : public QWidget {
  public:
    explicit CZoneEditor(const CRecording& recording, QWidget* parent = nullptr);

    // Shows the choice as applied, without telling m_applied.
    void SetChoice(const ZoneChoice& choice);
    const ZoneChoice& Choice() const { return m_choice; }
    // Captions in the current language; the own zones' text checked anew against the
    // recording, which may have changed since (a humidity zone for a temperature logger).
    void Retranslate();
    // Heights for the font the page scaled it to: three lines of zones, one of a reason (a long
    // reason wraps).
    void FitToFont();

    // A control of the page's own at the end of the choice's row.
    void AddBesideChoice(QWidget* control);

    // Called with the choice the user applied.
    std::function<void(const ZoneChoice&)> m_applied;

    QComboBox* ChoiceBox() const { return m_box; }
    QPlainTextEdit* Editor() const { return m_editor; }
    QLabel* ErrorLabel() const { return m_error; }
    QPushButton* ApplyButton() const { return m_apply; }
    QLabel* Caption() const { return m_caption; }

  private:
    void Chosen(int index);
    void Edited();
    void Apply(const ZoneChoice& choice);
    void ShowEditor();

    const CRecording& m_recording;
    ZoneChoice m_choice;
    QLabel* m_caption = nullptr;
    QComboBox* m_box = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_apply = nullptr;
    QHBoxLayout* m_choiceRow = nullptr;
};
