#pragma once
// The movie title dialog: the name a row's output file is made from. OK refuses a name that
// cannot name a file, saying so, and stays open.
#include <QDialog>

class QLineEdit;

class CMovieTitleDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMovieTitleDlg(const QString& title, QWidget* parent = nullptr);

    QString Title() const;
    QLineEdit* Edit() const { return m_edit; }

    void accept() override;

private:
    QLineEdit* m_edit = nullptr;
};
