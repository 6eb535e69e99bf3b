#include "controls/help_viewer.h"

#include "controls/accessibility.h"
#include "platform/shipped_files.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPointer<QWidget> g_window;
QPointer<QTextBrowser> g_browser;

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
        g_window = new QWidget;
        ExposeAsWindow(g_window);
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setObjectName(QStringLiteral("HelpWindow"));
        g_window->setWindowTitle(QStringLiteral("Tracelet Help"));
        g_window->setAccessibleName(QStringLiteral("Tracelet Help"));
        g_window->resize(560, 480);
        g_browser = new QTextBrowser(g_window);
        g_browser->setObjectName(QStringLiteral("HelpPage"));
        g_browser->setAccessibleName(QStringLiteral("Help page"));
        g_browser->setOpenExternalLinks(true);
        auto* bar = new QToolBar(g_window);
        bar->setAccessibleName(QStringLiteral("Help navigation"));
        QAction* back = bar->addAction(QStringLiteral("Back"), g_browser, &QTextBrowser::backward);
        back->setShortcut(QKeySequence::Back);
        QAction* forward =
            bar->addAction(QStringLiteral("Forward"), g_browser, &QTextBrowser::forward);
        forward->setShortcut(QKeySequence::Forward);
        const QString home = helpFolder() + QStringLiteral("/index.html");
        QAction* homeAction = bar->addAction(QStringLiteral("Home"), g_browser, [home] {
            g_browser->setSource(QUrl::fromLocalFile(home));
        });
        homeAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
        back->setEnabled(false);
        forward->setEnabled(false);
        QObject::connect(g_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
        QObject::connect(g_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
        // The caption names the page shown.
        QObject::connect(g_browser, &QTextBrowser::sourceChanged, g_window, [] {
            const QString title = g_browser->documentTitle();
            g_window->setWindowTitle(title.isEmpty() || title == QStringLiteral("Tracelet Help")
                                         ? QStringLiteral("Tracelet Help")
                                         : QStringLiteral("Tracelet Help - ") + title);
            g_window->setAccessibleName(g_window->windowTitle());
        });
        auto* layout = new QVBoxLayout(g_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(g_browser);
    }
    g_browser->setSource(QUrl::fromLocalFile(path));
    g_window->show();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && owner && owner->window()->isModal())
        modal = owner->window();
    keepUsableBeside(modal);
    g_window->raise();
    g_window->activateWindow();
    g_browser->setFocus(); // Tab steps through the page's links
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
    return g_window ? g_browser.data() : nullptr;
}
