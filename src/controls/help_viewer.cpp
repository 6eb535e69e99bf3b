#include "controls/help_viewer.h"

#include "platform/shipped_files.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>

namespace {

QPointer<QTextBrowser> g_window;

QString helpFolder() {
    // The program directory's pages, or an installed program's in its share folder.
    return QString::fromStdString(ShippedFile("help"));
}

// A modal dialog blocks every window that is not its own: the help window becomes the dialog's
// transient window while the dialog runs, so its pages scroll and its links work beside it.
void keepUsableBeside(QWidget* modal) {
    QWindow* help = g_window->windowHandle();
    if (!help)
        return;
    QWindow* dialogWindow = modal ? modal->window()->windowHandle() : nullptr;
    help->setTransientParent(dialogWindow);
    if (auto* dialog = qobject_cast<QDialog*>(modal ? modal->window() : nullptr))
        QObject::connect(dialog, &QDialog::finished, g_window,
                         [help] { help->setTransientParent(nullptr); });
}

bool show(QWidget* owner, const QString& file) {
    const QString path = helpFolder() + QLatin1Char('/') + file;
    if (!QFileInfo::exists(path))
        return false;
    if (!g_window) {
        // Its own window, not owned by the dialog that asked: it outlives the dialog.
        g_window = new QTextBrowser;
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setObjectName(QStringLiteral("HelpWindow"));
        g_window->setWindowTitle(QStringLiteral("Tracelet Help"));
        g_window->setOpenExternalLinks(true);
        g_window->resize(560, 480);
    }
    g_window->setSource(QUrl::fromLocalFile(path));
    g_window->show();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && owner && owner->window()->isModal())
        modal = owner->window();
    keepUsableBeside(modal);
    g_window->raise();
    g_window->activateWindow();
    return true;
}

} // namespace

bool HelpFilesPresent() {
    return QFileInfo::exists(helpFolder() + QStringLiteral("/index.html"));
}

bool ShowHelpContents(QWidget* owner) {
    return show(owner, QStringLiteral("index.html"));
}

bool ShowHelpTopic(QWidget* owner, int commandId) {
    const QString topic = QString::number(commandId) + QStringLiteral(".html");
    if (QFileInfo::exists(helpFolder() + QLatin1Char('/') + topic))
        return show(owner, topic);
    return ShowHelpContents(owner);
}

void QuitHelp() {
    if (g_window)
        g_window->close();
}

QTextBrowser* helpWindow() {
    return g_window.data();
}
