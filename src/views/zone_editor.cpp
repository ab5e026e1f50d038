/*
 * Lets the user pick alarm zones from a combo box of presets followed by an own-zones entry, with
 * a text editor, error label and Apply button shown only for own zones. Chosen handles a pick in
 * the box, Edited checks the editor text against the recording on every change, and Apply stores
 * the choice in m_choice and reports it through m_applied. SetChoice stores a choice without that
 * callback. Signal blockers keep programmatic changes to the box and editor from re-entering these
 * handlers.
 */
#include "views/zone_editor.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "recording/zone_texts.h"
#include "texts/own_texts.h"
#include "views/data_page.h"

namespace {

// The box lists the presets in ZonePresetNames' order, then own zones.
constexpr OwnText kPresetCaptions[] = {OwnText::kZonesLimits, OwnText::kZones2To8};
// Index of the own-zones entry, right after the two preset captions; changing kPresetCaptions
// shifts it.
constexpr int kOwnIndex = 2;

// What a first try at own zones starts from: the format and the medicine fridge.
const QString kOwnExample = QStringLiteral(
    "# QUANTITY SIDE THRESHOLD MODE DELAY_MINUTES [NAME]\n"
    "temperature above 8 cumulative 60 warm\n"
    "temperature below 2 single 60 cold\n");

int BoxIndex(const ZoneChoice& choice) {
    if (choice.own) return kOwnIndex;
    // A preset name not in ZonePresetNames gives indexOf -1, clamped to 0, the first preset.
    return int(std::max<qsizetype>(ZonePresetNames().indexOf(choice.preset), 0));
}

}  // namespace

CZoneEditor::CZoneEditor(const CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording) {
    m_caption = new QLabel(this);
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("zoneChoice"));
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("ownZones"));
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setTabChangesFocus(true);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("zoneError"));
    m_error->setWordWrap(true);
    // A wrapped line's last glyphs stay clear of the label's edges.
    m_error->setContentsMargins(0, 0, 2, 2);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, kOutOfLimitColor);
    m_error->setPalette(red);
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("applyZones"));
    m_apply->setAutoDefault(false);
    m_apply->setEnabled(false);

    m_choiceRow = new QHBoxLayout;
    m_choiceRow->addWidget(m_caption);
    m_choiceRow->addWidget(m_box);
    m_choiceRow->addStretch(1);
    auto* errorRow = new QHBoxLayout;
    errorRow->addWidget(m_error, 1);
    errorRow->addWidget(m_apply, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(m_choiceRow);
    layout->addWidget(m_editor);
    layout->addLayout(errorRow);

    // activated fires on the user's pick, not on setCurrentIndex, so code that sets the index does
    // not reach Chosen.
    connect(m_box, &QComboBox::activated, this, [this](int index) { Chosen(index); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Starts from the current choice so its preset is kept; only the own flag and the text
        // change.
        ZoneChoice own = m_choice;
        own.own = true;
        own.ownText = m_editor->toPlainText();
        Apply(own);
    });
    // Retranslate must run before ShowEditor, since it fills the box whose current index
    // ShowEditor reads.
    Retranslate();
    ShowEditor();
}

void CZoneEditor::Retranslate() {
    m_caption->setText(LoadOwnText(OwnText::kZonesChoice));
    m_apply->setText(LoadOwnText(OwnText::kZonesApply));
    // Blocks signals while the box is emptied and refilled, so clearing reports no index changes.
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    for (OwnText caption : kPresetCaptions) m_box->addItem(LoadOwnText(caption));
    m_box->addItem(LoadOwnText(OwnText::kZonesOwn));
    m_box->setCurrentIndex(BoxIndex(m_choice));
    // Checks the editor's text again, since the recording may no longer accept it.
    Edited();
}

void CZoneEditor::FitToFont() {
    // Height is three line spacings plus both frame edges plus 8: lineSpacing 16 and frameWidth 1
    // give 48 + 2 + 8 = 58 pixels.
    const QFontMetrics metrics(font());
    // More lines of zones scroll.
    m_editor->setFixedHeight(metrics.lineSpacing() * 3 + 2 * m_editor->frameWidth() + 8);
}

void CZoneEditor::AddBesideChoice(QWidget* control) {
    m_choiceRow->addWidget(control);
}

void CZoneEditor::SetChoice(const ZoneChoice& choice) {
    m_choice = choice;
    {
        const QSignalBlocker quiet(m_box);
        m_box->setCurrentIndex(BoxIndex(choice));
    }
    // The editor is rewritten only when its text differs or the choice has none; an empty own text
    // shows kOwnExample instead.
    if (m_editor->toPlainText() != choice.ownText || choice.ownText.isEmpty()) {
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(choice.ownText.isEmpty() ? kOwnExample : choice.ownText);
    }
    ShowEditor();
    Edited();
}

void CZoneEditor::Chosen(int index) {
    {
        const QSignalBlocker quiet(m_box);
        // ShowEditor below reads currentIndex, so the index is set first.
        m_box->setCurrentIndex(index);
    }
    ZoneChoice chosen = m_choice;
    chosen.own = index == kOwnIndex;
    // An index with no preset name keeps the previous preset.
    if (!chosen.own) chosen.preset = ZonePresetNames().value(index, chosen.preset);
    ShowEditor();
    if (!chosen.own) {
        Apply(chosen);
        return;
    }
    // Own zones apply at once where their text is good; else they wait for Apply.
    chosen.ownText = m_editor->toPlainText();
    if (!OwnZoneTextError(chosen.ownText, m_recording)) Apply(chosen);
    // Runs whether or not anything was applied, so the error label and button match the text.
    Edited();
}

void CZoneEditor::Edited() {
    const QString text = m_editor->toPlainText();
    const std::optional<ZoneFileError> bad = OwnZoneTextError(text, m_recording);
    m_error->setText(bad ? ZoneFileErrorText(*bad) : QString());
    // Apply is enabled only for good text that is not already the applied own text: after own
    // zones are applied the button greys out until the text is edited, while under a preset any
    // good text enables it.
    m_apply->setEnabled(!bad && (!m_choice.own || text != m_choice.ownText));
}

void CZoneEditor::Apply(const ZoneChoice& choice) {
    // m_choice is set before Edited so the button state compares against the new choice.
    m_choice = choice;
    Edited();
    // The callback is optional; an empty one is skipped.
    if (m_applied) m_applied(m_choice);
}

void CZoneEditor::ShowEditor() {
    // Visibility follows the box's current index, not m_choice, so it matches what the box shows.
    const bool own = m_box->currentIndex() == kOwnIndex;
    m_editor->setVisible(own);
    m_error->setVisible(own);
    m_apply->setVisible(own);
}
