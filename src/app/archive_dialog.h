#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// Where every download is archived: the window's setting, a PostgreSQL URL without a password
// or an SQLite file; empty for the default file, shown greyed in the edit.
class CArchiveDlg : public QDialog {
  public:
    CArchiveDlg(float scale, QWidget* parent);

    QLineEdit* UrlEdit() const { return m_url; }
    QLabel* Problem() const { return m_problem; }
    // Keeps the URL typed and closes; a URL that cannot be kept is refused with a word why.
    void accept() override;

  private:
    void FitHeight(int width);

    QLineEdit* m_url = nullptr;
    QLabel* m_problem = nullptr;
};
