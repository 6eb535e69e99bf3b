#pragma once
// Message boxes of the filter windows, run through the dialog runner. The core's messages reach
// the windows through the one bridge in views/qt_bridge.h.

#include "platform/notifier.h"

#include <QMessageBox>
#include <QString>

/// A modal message box with an OK button, owned by `owner` (may be null).
void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon);
