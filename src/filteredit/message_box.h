#pragma once
// Message boxes of the filter windows, run through the dialog runner, and the Qt notifier that
// shows the core's messages the same way.

#include "platform/notifier.h"

#include <QMessageBox>
#include <QString>

/// A modal message box with an OK button, owned by `owner` (may be null).
void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon);

/// Opens the help contents ("PS.HLP" at its contents).
void showHelpContents();

/// The core's notifier for the windowed program: message boxes and questions as dialogs.
class QtNotifier : public Notifier {
  public:
    void showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void playSound(const std::string& file) override;
};
