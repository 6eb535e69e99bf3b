#pragma once
// The About box: the program's picture (bitmap 101), its name, version and maker.

#include <QDialog>

class TAboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutDialog(QWidget* parent);
};
