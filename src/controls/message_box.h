#pragma once
// Message boxes of the filter windows, run through the dialog runner. The core's messages reach
// the windows through the one bridge in views/qt_bridge.h.

#include "platform/notifier.h"

#include <QMessageBox>
#include <QString>

/// A modal message box with an OK button, owned by `owner` (may be null).
void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon);

/// Widens the box so that its window title is not cut: a short text makes a narrow box whose
/// title bar shows "Duplic… ilters".
void fitTitle(QMessageBox& box);
