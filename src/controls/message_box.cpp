#include "controls/message_box.h"

#include "controls/dialog_runner.h"
#include "platform/shipped_files.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon) {
    QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationDisplayName() : caption,
                    text, QMessageBox::Ok, owner);
    runDialog(box);
}

void showHelpContents() {
    // The help ships as HTML beside the program; its contents page stands for "PS.HLP".
    const QString page = QString::fromStdString(ShippedFile("help/index.html"));
    if (QFileInfo::exists(page))
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
