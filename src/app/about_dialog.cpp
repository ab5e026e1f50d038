/*
 * Builds the about dialog on a grid: the 48-pixel application icon on the left across the first
 * two rows, the version and a one-line description to its right, and an OK button across both
 * columns below. OK is the default button, so Enter accepts and closes the dialog.
 */
#include "app/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/app_art.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Molvane Velquist"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(IconPicture(48)));
    auto* version = new QLabel(QStringLiteral("Molvane Velquist Version 1.6.6"), this);
    auto* second =
        new QLabel(QStringLiteral("Temperature and humidity data logger software for Linux"), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* grid = new QGridLayout(this);
    // The icon spans rows 0 and 1 and is aligned to the top, so it sits beside both text lines.
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(second, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
}
