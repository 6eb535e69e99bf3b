/*
 * Builds the main window's menus and shortcuts and routes the commands they raise to the command
 * target. Each command is one action stored under its id, so enabling, check marks and text
 * lookups work from the same map. A menu item, an accelerator or a command sent by the client ends
 * in the same handler, which asks the target again before running it. The actions are refreshed
 * when a menu opens or the client reports a change. Closing the window is also decided by the
 * target.
 */
#include "views/main_frame.h"

#include "views/capture_view.h"
#include "views/command_ids.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWindowStateChangeEvent>

// The target is not owned. It is asked about every command before this constructor returns, so it
// must be ready to answer by then, and it must outlive the frame because closing asks it too. A
// null target leaves all commands disabled and lets the window close.
TSDIDecFrame::TSDIDecFrame(psCapView* client, FrameCommandTarget* target)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_client(client), m_target(target) {
    setWindowTitle(QStringLiteral("Tracelet"));
    setWindowIcon(QIcon(QStringLiteral(":/bitmaps/107.png")));
    // The class name a second start looks for.
    setObjectName(QStringLiteral("Tracelet"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    addCommand(file, cmd::SavePackets, "&Save Packets...\tCtrl+S",
               QKeySequence(Qt::CTRL | Qt::Key_S));
    addCommand(file, cmd::SaveAndSend, "Save Packets and Sen&d...");
    file->addSeparator();
    addCommand(file, cmd::LoadSettings, "Load Settings...");
    addCommand(file, cmd::SaveSettings, "Save Settings...");
    file->addSeparator();
    addCommand(file, cmd::Exit, "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    addCommand(edit, cmd::Cut, "Cu&t\tCtrl+X", QKeySequence(Qt::CTRL | Qt::Key_X));
    addCommand(edit, cmd::Copy, "&Copy\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C));
    addCommand(edit, cmd::Paste, "&Paste\tCtrl+V", QKeySequence(Qt::CTRL | Qt::Key_V));
    edit->addSeparator();
    addCommand(edit, cmd::Delete, "&Delete\tDel", QKeySequence(Qt::Key_Delete));
    addCommand(edit, cmd::ClearAll, "C&lear All Packets\tCtrl+B",
               QKeySequence(Qt::CTRL | Qt::Key_B));

    QMenu* capture = menuBar()->addMenu(QStringLiteral("&Capture"));
    addCommand(capture, cmd::StartStop, "Start &Capture\tCtrl+Y",
               QKeySequence(Qt::CTRL | Qt::Key_Y));
    capture->addSeparator();
    addCommand(capture, cmd::Filters, "&Filters\tCtrl+M", QKeySequence(Qt::CTRL | Qt::Key_M));
    capture->addSeparator();
    addCommand(capture, cmd::TriggerStart, "&Trigger Start...");
    addCommand(capture, cmd::TriggerStop, "Trigger Sto&p...");
    capture->addSeparator();
    addCommand(capture, cmd::CaptureBuffer, "Capture &Buffer...");
    capture->addSeparator();
    addCommand(capture, cmd::SelectAdapter, "Select &Adapter...");

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    // F1 itself is taken by the application's help-key filter (which keeps the shortcut from
    // firing): the item shows it as its shortcut, and its name has no tab.
    addCommand(help, cmd::HelpTopics, "&Help Topics", QKeySequence(Qt::Key_F1));
    addCommand(help, cmd::Readme, "&Readme...");
    help->addSeparator();
    addCommand(help, cmd::VisitWebSite, "&Visit The Orvendel Web Site");
    help->addSeparator();
    addCommand(help, cmd::About, "&About Tracelet...");

    // Accelerators without a menu item.
    addCommand(nullptr, cmd::Undo, "", QKeySequence(Qt::CTRL | Qt::Key_Z));
    addCommand(nullptr, cmd::Insert, "", QKeySequence(Qt::Key_Insert));
    addCommand(nullptr, cmd::SelectAll, "", QKeySequence(Qt::CTRL | Qt::Key_A));
    addCommand(nullptr, cmd::Unused1107, "", QKeySequence(Qt::CTRL | Qt::Key_D));

    // Opening one menu refreshes the commands of all menus, and those that have only an
    // accelerator.
    for (QMenu* menu : {file, edit, capture, help})
        connect(menu, &QMenu::aboutToShow, this, &TSDIDecFrame::updateCommands);

    // The frame becomes the client's parent here and deletes it with itself.
    setCentralWidget(client);
    connect(client, &psCapView::commandStateChanged, this, &TSDIDecFrame::updateCommands);
    connect(client, &psCapView::captionChanged, this, &QWidget::setWindowTitle);
    // Commands raised inside the client pass the same check as menu choices.
    connect(client, &psCapView::commandForFrame, this, &TSDIDecFrame::onTriggered);
    // Going through close() makes the client's exit request ask canClose() in closeEvent.
    connect(client, &psCapView::exitRequested, this, &QWidget::close);

    updateCommands();
    // The frame fits its client and keeps that size: it has no sizing border.
    adjustSize();
    // The hint takes in the menu bar and the client, so this must come after both are in place.
    setFixedSize(sizeHint());
}

// Text before the tab names the action. With a key given, the rest is dropped because Qt draws the
// shortcut itself: "&Copy\tCtrl+C" becomes the text "&Copy" with the shortcut Ctrl+C. The id must
// be new, since a second action under the same id would replace the first in the map and
// updateCommands would no longer reach the first.
QAction* TSDIDecFrame::addCommand(QMenu* menu, int id, const char* text, const QKeySequence& key) {
    const QString full = QString::fromLatin1(text);
    auto* action = new QAction(full.section(QLatin1Char('\t'), 0, 0), this);
    action->setData(id);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    } else if (full.contains(QLatin1Char('\t'))) {
        // Shown beside the item like an accelerator, without being one.
        action->setText(full);
    }
    m_texts[id] = full;
    // A shortcut fires only for an action that belongs to a widget, so one without a menu is added
    // to the frame itself.
    if (menu)
        menu->addAction(action);
    else
        addAction(action);
    connect(action, &QAction::triggered, this, [this, id] { onTriggered(id); });
    m_actions[id] = action;
    return action;
}

QAction* TSDIDecFrame::action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Joins the two parts that addCommand separated, so "&Copy" with its shortcut gives "&Copy", a tab
// and the key name as the platform writes it. An unknown id gives an empty string.
QString TSDIDecFrame::menuText(int id) const {
    const QAction* a = action(id);
    if (!a)
        return QString();
    if (a->shortcut().isEmpty())
        return a->text();
    return a->text() + QLatin1Char('\t') + a->shortcut().toString(QKeySequence::NativeText);
}

// The title must match exactly, with its ampersand: "&File" finds the menu, "File" gives null.
QMenu* TSDIDecFrame::popup(const QString& title) const {
    for (QAction* a : menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

void TSDIDecFrame::updateCommands() {
    for (auto& [id, action] : m_actions) {
        bool checked = false;
        const bool enabled = m_target && m_target->commandEnabled(id, checked);
        action->setEnabled(enabled);
        // An action is checkable only while its rule reports a check mark, so an unchecked command
        // shows as a plain item and choosing it does not toggle a mark.
        action->setCheckable(checked);
        action->setChecked(checked);
    }
    // The text changes with the capture state, while the id and the shortcut stay the same.
    if (QAction* start = action(cmd::StartStop))
        start->setText(m_client && m_client->isCapturing() ? QStringLiteral("Stop &Capture")
                                                           : QStringLiteral("Start &Capture"));
}

void TSDIDecFrame::onTriggered(int id) {
    // Run only what its rule allows now (an accelerator may come before any menu opened).
    bool checked = false;
    if (m_target && m_target->commandEnabled(id, checked))
        m_target->runCommand(id);
}

void TSDIDecFrame::setFiltersWindow(QWidget* window) {
    // The pointer is guarded: it turns null by itself when the window is destroyed, so changeEvent
    // never touches a deleted window.
    m_filters = window;
    if (!window)
        return;
    // The keys of the commands the frame answers; the filters window's own (Insert, Delete,
    // Ctrl+A) stay its own.
    for (int id : {cmd::SavePackets, cmd::Exit, cmd::ClearAll, cmd::StartStop, cmd::Filters}) {
        // The filters window shares the frame's own actions, so their enabled state and handler
        // are the same in both windows. The test keeps a repeated call with the same window from
        // adding them again.
        if (QAction* a = action(id); a && !window->actions().contains(a))
            window->addAction(a);
    }
}

void TSDIDecFrame::bringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // An open modal dialog blocks input to the frame, so it is raised last and ends up above it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void TSDIDecFrame::closeEvent(QCloseEvent* event) {
    if (!m_target || m_target->canClose())
        event->accept();
    else
        event->ignore();
}

void TSDIDecFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The state has already changed when this event arrives, so isMinimized() tells the new state.
    // The filters window is only hidden here; restoring the frame does not show it again.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_filters)
        m_filters->hide();
}
