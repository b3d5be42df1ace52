#pragma once
// The About box: the application icon, name and version, the home page and support addresses of
// "link.ini", the licence and the libraries in use.
#include <QDialog>

class CKVAbout : public QDialog {
    Q_OBJECT
public:
    explicit CKVAbout(QWidget* parent = nullptr);
};
