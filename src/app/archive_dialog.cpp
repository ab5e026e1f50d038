/*
 * Lets the user set where downloads are archived. The edit starts with the stored setting, and the
 * placeholder shows the default SQLite file in the data folder for when it is left empty. A hidden
 * problem label sits under the edit, with an extra note when the MOLVANE_ARCHIVE environment
 * variable is set. On OK the trimmed text is checked by ArchiveSettingProblem. A refused URL shows
 * its reason and keeps the dialog open; an accepted one is stored with SetArchiveUrlSetting and
 * the dialog closes.
 */
#include "app/archive_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive/archive_location.h"
#include "session/kept_downloads.h"
#include "session/user_settings.h"
#include "texts/own_texts.h"
#include "views/dialog_layout.h"

namespace {

// Maps each refusal to its own text. kNone, and any value outside the listed cases, falls through
// to the empty string after the switch.
QString ProblemText(ArchiveUrlProblem problem) {
    switch (problem) {
        case ArchiveUrlProblem::kNotAUrl:
            return LoadOwnText(OwnText::kArchiveUrlNotAUrl);
        case ArchiveUrlProblem::kPassword:
            return LoadOwnText(OwnText::kArchiveUrlPassword);
        case ArchiveUrlProblem::kNoFile:
            return LoadOwnText(OwnText::kArchiveUrlNoFile);
        case ArchiveUrlProblem::kRelativeFile:
            return LoadOwnText(OwnText::kArchiveUrlRelative);
        case ArchiveUrlProblem::kNone:
            break;
    }
    // Reached only for kNone or an unlisted value. The caller never shows this, since accept
    // returns early only on a real problem.
    return QString();
}

}  // namespace

CArchiveDlg::CArchiveDlg(float scale, QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadOwnText(OwnText::kArchiveTitle));
    setFont(ScaledFont(DialogFont(), scale));
    auto* caption = new QLabel(LoadOwnText(OwnText::kArchiveUrlCaption), this);
    caption->setWordWrap(true);
    // The edit opens on the stored setting, so OK without typing keeps it as it was, after the
    // same check.
    m_url = new QLineEdit(ArchiveUrlSetting(), this);
    // Shown greyed only while the edit is empty: the default file that an empty setting stands
    // for.
    m_url->setPlaceholderText(DataFolder() + QStringLiteral("/archive.sqlite"));
    m_url->setClearButtonEnabled(true);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: rgb(190, 30, 40);"));
    // Hidden until accept refuses a URL. While hidden it takes no height in the layout, so
    // FitHeight leaves no gap for it.
    m_problem->hide();
    auto* buttons = new QDialogButtonBox(this);
    // OK is the default button, so Enter in the edit goes through the accept override below.
    buttons->addButton(LoadOwnText(OwnText::kOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(LoadOwnText(OwnText::kCancel), QDialogButtonBox::RejectRole);
    // Both connections end in accept or reject. Only accept is overridden, so only OK runs the URL
    // check.
    connect(buttons, &QDialogButtonBox::accepted, this, &CArchiveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_url);
    // The variable wins over the setting (ChosenArchiveUrl): said, so a change here is not
    // wondered at.
    const QString overriding = qEnvironmentVariable("MOLVANE_ARCHIVE");
    // The note is added only when the variable is non-empty. Its value fills the %1 of the note's
    // text.
    if (!overriding.isEmpty()) {
        auto* note = new QLabel(LoadOwnText(OwnText::kArchiveOverridden).arg(overriding), this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    // The problem label goes under the note, so a refusal appears just above the buttons.
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // Only the width of the 300-dialog-unit rectangle is used, since height comes from the layout.
    // If 300 units come to 450 pixels at scale 1.5, the dialog is 675 wide.
    const QSize size = DialogUnitsToPixels(QRect(0, 0, 300, 0), BaseUnitsOf(DialogFont())).size();
    FitHeight(int(float(size.width()) * scale));
}

// Asks the layout for its height at this width, so labels with word wrap get the lines they need
// and the dialog grows or shrinks to match.
void CArchiveDlg::FitHeight(int width) {
    // The wrapped texts take the lines this width gives them, no more.
    resize(width, layout()->totalHeightForWidth(width));
}

void CArchiveDlg::accept() {
    // Spaces around the text are dropped before checking and storing. An empty result is also
    // passed to the check, which decides whether it is allowed.
    const QString url = m_url->text().trimmed();
    if (const ArchiveUrlProblem problem = ArchiveSettingProblem(url);
        problem != ArchiveUrlProblem::kNone) {
        m_problem->setText(ProblemText(problem));
        m_problem->show();
        // The problem text adds wrapped lines, so the height is refitted at the current width. The
        // dialog stays open for another try.
        FitHeight(width());
        return;
    }
    // Stored only after the check passed; QDialog::accept then closes the dialog with Accepted.
    SetArchiveUrlSetting(url);
    QDialog::accept();
}
