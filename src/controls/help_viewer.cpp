/*
 * Shows help pages in one shared window, built on first use and reused until it is closed. The
 * public functions choose a page and pass it to show(), which checks that the file exists, builds
 * the window if needed, loads the page and brings the window to the front. The first opening also
 * positions it. When a modal dialog is running, the window is tied to that dialog until it
 * finishes. Two guarded pointers hold the window and its page view.
 */
#include "controls/help_viewer.h"

#include "controls/accessibility.h"
#include "platform/shipped_files.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Closing the window deletes it, and its browser with it. QPointer then turns null, which is how
// show() knows to build a new one.
QPointer<QWidget> g_window;
QPointer<QTextBrowser> g_browser;

QString helpFolder() {
    // The program directory's pages, or an installed program's in its share folder.
    return QString::fromStdString(ShippedFile("help"));
}

// A modal dialog blocks every window that is not its own: the help window becomes the dialog's
// transient window while the dialog runs, so its pages scroll and its links work beside it.
void keepUsableBeside(QWidget* modal) {
    // The native handle exists only once the window has been created natively, so show() calls
    // this after g_window->show().
    QWindow* help = g_window->windowHandle();
    if (!help)
        return;
    QWindow* dialogWindow = modal ? modal->window()->windowHandle() : nullptr;
    // With no modal dialog this passes null and clears any earlier tie.
    help->setTransientParent(dialogWindow);
    // Unties the help window when the dialog finishes. With g_window as context, the connection
    // ends with the help window, so the captured handle is not used after that.
    if (auto* dialog = qobject_cast<QDialog*>(modal ? modal->window() : nullptr))
        QObject::connect(dialog, &QDialog::finished, g_window,
                         [help] { help->setTransientParent(nullptr); });
}

// The first time it opens, the help window stands beside the window that asked (right of it when
// there is room, else left), wholly on the screen: a window manager's own choice could put it
// partly below the screen's edge.
void placeBeside(const QWidget* owner) {
    const QWidget* window = owner ? owner->window() : nullptr;
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Limiting the size to the free area also keeps the lower bound of the clamps below from
    // exceeding the upper one.
    const QSize size = g_window->size().boundedTo(area.size());
    g_window->resize(size);
    const int gap = 8;
    // Centre of the screen, kept when there is no visible window to stand beside.
    QPoint at = area.topLeft() +
                QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    if (window && window->isVisible()) {
        const QRect beside = window->frameGeometry();
        // On a screen with x from 0 to 1919 and a help width of 560, an owner ending at 1000 needs
        // 1568, so help goes to 1008. An owner from 900 to 1500 would need 2068, so help goes
        // left, to 900 - 8 - 560 = 332. If neither side fits, it is centred over the owner.
        if (beside.right() + gap + size.width() <= area.right())
            at = QPoint(beside.right() + gap, beside.top());
        else if (beside.left() - gap - size.width() >= area.left())
            at = QPoint(beside.left() - gap - size.width(), beside.top());
        else
            at = QPoint(beside.center().x() - size.width() / 2, beside.top());
    }
    at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - size.width()));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - size.height()));
    g_window->move(at);
}

bool show(QWidget* owner, const QString& file) {
    const QString path = helpFolder() + QLatin1Char('/') + file;
    // Checked before anything is built, so a missing page leaves an open help window as it was.
    if (!QFileInfo::exists(path))
        return false;
    // Noted before g_window is set, because only a new window is positioned; a reused one stays
    // where the user put it.
    const bool created = !g_window;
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
        // Web links go to the desktop's handler instead of being loaded in this view.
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
        // There is no history yet; the browser's signals enable each action once there is a page
        // to go to.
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
    // Loaded after the connections are made, so the first page sets the caption too.
    g_browser->setSource(QUrl::fromLocalFile(path));
    // The active modal widget comes first; otherwise the asking window counts if it is modal
    // itself.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && owner && owner->window()->isModal())
        modal = owner->window();
    if (created)
        placeBeside(modal ? modal : owner);
    g_window->show();
    keepUsableBeside(modal);
    g_window->raise();
    g_window->activateWindow();
    g_browser->setFocus(); // Tab steps through the page's links
    return true;
}

} // namespace

bool HelpFilesPresent() {
    // Tests the contents page only; a missing topic page is handled by ShowHelpTopic.
    return QFileInfo::exists(helpFolder() + QStringLiteral("/index.html"));
}

bool ShowHelpContents(QWidget* owner) {
    return show(owner, QStringLiteral("index.html"));
}

// Id 2003 looks for "2003.html" and falls back to the contents page if that file is absent.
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
