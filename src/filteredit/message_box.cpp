/*
 * Shows the program's message boxes, yes/no questions and help page through Qt. QtNotifier turns
 * byte strings and NotifyIcon values into their Qt forms; its messages go through showMessageBox,
 * while askYesNo builds its own box to get an answer.
 */
#include "filteredit/message_box.h"

#include "controls/dialog_runner.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon) {
    // An empty caption falls back to the application's display name.
    QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationDisplayName() : caption,
                    text, QMessageBox::Ok, owner);
    runDialog(box);
}

void showHelpContents() {
    // The help ships as HTML beside the program; its contents page stands for "PS.HLP".
    const QString page = QDir(QString::fromStdString(ProgramDirectory()))
                             .filePath(QStringLiteral("help/index.html"));
    // Without the page on disk the call does nothing and shows no message.
    if (QFileInfo::exists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

namespace {
// Values outside the four named cases give a box without an icon.
QMessageBox::Icon iconOf(NotifyIcon icon) {
    switch (icon) {
    case NotifyIcon::Information:
        return QMessageBox::Information;
    case NotifyIcon::Warning:
        return QMessageBox::Warning;
    case NotifyIcon::Error:
        return QMessageBox::Critical;
    case NotifyIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}
} // namespace

void QtNotifier::showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) {
    // The text is read in the local 8-bit encoding and ends at its first null byte. The active
    // window becomes the owner; with none active the box has no parent.
    showMessageBox(QApplication::activeWindow(), QString::fromLocal8Bit(text.c_str()),
                   QString::fromLocal8Bit(caption.c_str()), iconOf(icon));
}

bool QtNotifier::askYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, QString::fromLocal8Bit(caption.c_str()),
                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Only the Yes button gives true; leaving the box in another way counts as no.
    return runDialog(box) == QMessageBox::Yes;
}

void QtNotifier::playSound(const std::string&) {
    // Sounds belong to the main window's bridge; the filter windows play none.
}
