#pragma once

#include <QDialog>

// "About Molvane Velquist": the icon, the version and a second line.
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
