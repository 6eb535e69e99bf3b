#include "views/tl_app.h"

#include "app/settings_file.h"
#include "controls/help_viewer.h"
#include "filteredit/filt_view.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/shipped_files.h"
#include "triggeredit/edit_trigger.h"
#include "triggers/trigger.h"
#include "views/about_dialog.h"
#include "views/capture_options_dialog.h"
#include "views/capture_view.h"
#include "views/command_ids.h"
#include "views/program_files.h"

#include "tracelet_version.h"

#include "controls/file_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kSplashMs = 2000;
}

TLApp::TLApp() {
    makeMailer();
    chooseFile = [this](int command, QString& path) { return defaultChooseFile(command, path); };
    openFiltersWindow = [](FiltDoc& set, QWidget*) -> QWidget* { return FiltView::open(set); };
    editTrigger = EditTrigger;
    quitProgram = [] { QCoreApplication::quit(); };
}

TLApp::~TLApp() {
    if (qApp)
        qApp->removeEventFilter(this);
    // No tick after this; the document is closed (a running capture stops) before the panel that
    // shows it goes.
    m_ticker.reset();
    if (psCapDoc* doc = document())
        doc->Close();
    delete m_frame.data();
    m_view = nullptr;
    // The mailer holds nothing of the core: it goes before the session's shut-down, which takes
    // the document, the triggers and the colour tables in their order.
    m_mailer.reset();
    // The filters window is a view of the filter document: it goes before the document.
    delete m_filtersWindow.data();
    if (m_session) {
        if (m_session->started() && m_session->filterFileOpen())
            m_session->SaveFilterSet(); // only when changed
        m_session->ShutDown();
        m_session.reset(); // puts back the stderr notifier
    }
    if (&notifier() == &m_notifier || &notifier() == messages)
        setNotifier(nullptr);
}

void TLApp::makeMailer() {
    // A mailer exists even when no mail command is installed; it then reports mail unavailable.
    m_mailer = std::make_unique<TMailer>(mailProgram, mailHandlerQuery);
    m_mailer->handOverFailed = [this](const QString& file) { mailFailed(file); };
    // The desktop answers in the background; Save Packets and Send follows its answer.
    m_mailer->availabilityChanged = [this] {
        if (m_frame)
            m_frame->updateCommands();
    };
}

void TLApp::mailFailed(const QString& file) {
    const QString kept = m_lastSavedCopy.isEmpty() ? file : m_lastSavedCopy;
    const QString text = QStringLiteral("The packet file could not be handed to the mail program."
                                        "\nThe packets are saved in %1")
                             .arg(kept);
    notifier().showMessage(text.toStdString(), "Save Packets and Send", NotifyIcon::Warning);
}

psCapDoc* TLApp::document() const {
    return m_session && m_session->started() ? &m_session->document() : nullptr;
}

FiltDoc* TLApp::filterSet() const {
    return m_session && m_session->started() && m_session->filterFileOpen()
               ? &m_session->filterSet()
               : nullptr;
}

int TLApp::fail(const char* text, const char* caption) {
    notifier().showMessage(text, caption, NotifyIcon::Warning);
    return 1;
}

int TLApp::InitInstance() {
    setNotifier(messages ? messages : &m_notifier);
    makeMailer();
    m_mailer->available(); // the desktop is asked now; the menus have its answer sooner

    if (showSplash) {
        const QPixmap picture(QStringLiteral(":/bitmaps/513.png"));
        if (!picture.isNull()) {
            // Closed by a click (the splash's own behaviour) or after two seconds. It stays on
            // top: the main window opens while it shows.
            auto* splash = new QSplashScreen(picture, Qt::WindowStaysOnTopHint);
            splash->setAttribute(Qt::WA_DeleteOnClose);
            splash->show();
            QTimer::singleShot(kSplashMs, splash, &QWidget::close);
            m_splash = splash;
        }
    }

    if (const int code = buildCore())
        return code;

    // The capture panel and the main frame.
    m_view = new psCapView(document());
    m_frame = new TSDIDecFrame(m_view, this);
    m_frame->show();
    connect(&m_notifier, &QtNotifier::soundUnavailable, m_view, &psCapView::noteNoSound);
    // Without a window manager (or one that ignores the hint) the window shown last is on top.
    if (m_splash)
        m_splash->raise();
    qApp->installEventFilter(this);

    // Then the document gets its capture manager and opens the remembered adapter or asks.
    m_session->AttachView(m_view, adapterSelector ? adapterSelector : &m_selector);
    m_view->refreshCaption();
    // The session ends a replay played to its end, as in the headless command; the panel hears
    // of the stop as of any other. A damaged file is said.
    m_session->setCaptureEndHandler([this](CoreSession::CaptureEnd end) {
        if (end == CoreSession::CaptureEnd::ReplayDamaged)
            notifier().showMessage("The replayed file is damaged; the capture stopped there:\r\n" +
                                       m_session->inputError().message,
                                   "", NotifyIcon::Warning);
    });
    m_ticker = std::make_unique<QtSessionTicker>(*m_session);
    return 0;
}

// The core session's parts in start-up order, with the windows' own files and the help check
// once the program directory is known; the exit code after a failure, else 0.
int TLApp::buildCore() {
    m_session = std::make_unique<CoreSession>(&notifier(), sessionOptions);
    std::string error;
    // The preference store, the program directory as the current directory, the protocol
    // database.
    if (!m_session->StartCore(error))
        return fail(error.c_str(), "Application Error");
    SeedProgramFiles();
    // The help check: the pages live in the program directory. Without them the program only
    // beeps and goes on.
    if (!HelpFilesPresent())
        QApplication::beep();
    TMailer::removeOldMailFiles();

    // The triggers, the filter file (created when missing), the capture document.
    try {
        if (!m_session->Start(error)) {
            if (!error.empty())
                fail(error.c_str(), "Application Error");
            return 1;
        }
    } catch (const std::exception&) {
        notifier().showMessage("Application Error", "Failed to initialize application",
                               NotifyIcon::Error);
        return 1;
    }
    if (adapterSource)
        m_session->document().setAdapterListSource(adapterSource);
    return 0;
}

bool TLApp::commandEnabled(int id, bool& checked) {
    checked = false;
    const bool capturing = m_view && m_view->isCapturing();
    switch (id) {
    case cmd::SavePackets:
        return m_view && m_view->canSave();
    case cmd::SaveAndSend:
        return m_mailer && m_mailer->available() && m_view && m_view->canSave();
    case cmd::ClearAll:
    case cmd::StartStop:
        return m_view != nullptr;
    case cmd::SelectAdapter:
        return m_view && !capturing;
    case cmd::Filters:
        checked = filterSet() && filterSet()->filterMode() != 0;
        return filterSet() && openFiltersWindow;
    case cmd::TriggerStart:
        checked = startTrigger() && startTrigger()->hasCondition();
        return editTrigger && document() && !capturing;
    case cmd::TriggerStop:
        checked = stopTrigger() && stopTrigger()->hasCondition();
        return bool(editTrigger);
    case cmd::CaptureBuffer:
    case cmd::LoadSettings:
        return document() && !capturing;
    case cmd::Import:
        return filterSet() != nullptr;
    case cmd::About:
    case cmd::HelpTopics:
    case cmd::VisitWebSite:
    case cmd::Readme:
    case cmd::SaveSettings:
    case cmd::Exit:
        return true;
    default:
        return false; // 24321-24325, 1106, 1107, 24327: nobody answers them here
    }
}

void TLApp::runCommand(int id) {
    QWidget* owner = m_frame;
    switch (id) {
    case cmd::SavePackets:
    case cmd::ClearAll:
    case cmd::StartStop:
    case cmd::SelectAdapter:
        if (m_view)
            m_view->command(id);
        break;
    case cmd::SaveAndSend:
        SaveAndSend();
        break;
    case cmd::Exit:
        if (m_frame)
            m_frame->close();
        break;
    case cmd::Filters:
        if (m_filtersWindow) {
            m_filtersWindow->showNormal();
            m_filtersWindow->raise();
            m_filtersWindow->activateWindow();
        } else if (openFiltersWindow && filterSet()) {
            m_filtersWindow = openFiltersWindow(*filterSet(), owner);
            if (m_frame)
                m_frame->setFiltersWindow(m_filtersWindow);
            // Its Import belongs to the application (the command's file dialog and merge).
            if (auto* filters = qobject_cast<FiltView*>(m_filtersWindow.data()))
                connect(filters, &FiltView::importRequested, this, &TLApp::importRequested,
                        Qt::UniqueConnection);
        }
        break;
    case cmd::TriggerStart:
        if (editTrigger && startTrigger())
            editTrigger(*startTrigger(), owner);
        break;
    case cmd::TriggerStop:
        if (editTrigger && stopTrigger()) {
            editTrigger(*stopTrigger(), owner);
            UpdateStopTriggerCode();
        }
        break;
    case cmd::CaptureBuffer: {
        TCaptureOptionsDialog dialog(owner, m_view);
        dialog.exec();
        break;
    }
    case cmd::About: {
        TAboutDialog about(owner);
        about.exec();
        break;
    }
    case cmd::HelpTopics:
        m_helpUsed = ShowHelpContents(owner);
        break;
    case cmd::VisitWebSite:
        if (!openWebPage || !openWebPage(QUrl(QString::fromLatin1(kWebSite))))
            notifier().showMessage(std::string("No web browser could open the Orvendel web site. "
                                               "Open this address in your browser:\r\n") +
                                       kWebSite,
                                   "Visit The Orvendel Web Site", NotifyIcon::Warning);
        break;
    case cmd::Readme:
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(ShippedFile("readme.txt"))));
        break;
    case cmd::LoadSettings: {
        QString path;
        if (!chooseFile || !chooseFile(id, path))
            break;
        // A new buffer size empties the buffer.
        const int32_t size = SettingsFileBufferSize(path.toStdString());
        if (size >= 0 && size != GetPrefInt("Capture", "BufferSize", 2048) && m_view &&
            !m_view->mayDiscardPackets())
            break;
        LoadSettingsFile(path.toStdString());
        if (m_view)
            m_view->refreshState();
        break;
    }
    case cmd::SaveSettings: {
        QString path;
        if (chooseFile && chooseFile(id, path))
            SaveSettingsFile(path.toStdString());
        break;
    }
    case cmd::Import: {
        QString path;
        if (filterSet() && chooseFile && chooseFile(id, path))
            importFilters(*filterSet(), path.toStdString());
        break;
    }
    default:
        break;
    }
    if (m_frame)
        m_frame->updateCommands();
}

bool TLApp::defaultChooseFile(int command, QString& path) {
    TOpenSaveData data;
    std::unique_ptr<TMyFileDialog> dialog;
    if (command == cmd::LoadSettings) {
        data.filter = QStringLiteral("Tracelet Settings (*.ini)|*.ini|");
        data.fileMustExist = true;
        dialog = std::make_unique<TMyFileOpenDialog>(m_frame, data);
    } else if (command == cmd::SaveSettings) {
        data.filter = QStringLiteral("Tracelet Settings File (*.ini)|*.ini|");
        data.defaultExt = QStringLiteral("ini");
        data.overwritePrompt = true;
        dialog = std::make_unique<TMyFileSaveDialog>(m_frame, data);
    } else if (command == cmd::Import) {
        data.filter = QStringLiteral("Pakscope Filters (*.flt)|*.flt|");
        data.fileMustExist = true;
        dialog = std::make_unique<TMyFileOpenDialog>(m_frame, data);
    } else {
        return false;
    }
    if (dialog->Execute() != 1)
        return false;
    path = data.fileName;
    return true;
}

bool TLApp::SaveAndSend() {
    if (!m_view) {
        fail("Failed to save packet file", "Application Error");
        return false;
    }
    // The user saves a copy where they like first; cancelling that still mails the packets.
    m_view->command(cmd::SavePackets);
    psCapDoc* doc = document();
    if (!doc) {
        fail("Failed to save packet file", "Application Error");
        return false;
    }
    const std::string remembered = doc->path();
    m_lastSavedCopy = QString::fromStdString(remembered);
    QString title = QFileInfo(QString::fromStdString(remembered)).fileName();
    if (title.isEmpty())
        title = QStringLiteral("Tracelet-%1.pkt")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Kept after the hand-over, named after the document: xdg-email returns before the mail
    // program reads the attachment. Start-up removes such files once they are a day old.
    const QString file = TMailer::createMailFile(title);
    if (file.isEmpty()) {
        fail("Failed to save packet file", "Application Error");
        return false;
    }
    doc->setPath(file.toStdString());
    const bool written = doc->Commit();
    doc->setPath(remembered);
    if (!written)
        return false;
    if (m_mailer && m_mailer->SendDocuments(file))
        return true;
    mailFailed(file);
    return false;
}

void TLApp::importRequested() {
    runCommand(cmd::Import);
}

bool TLApp::canClose() {
    if (m_view && !m_view->mayDiscardPackets())
        return false;
    if (m_view) {
        m_view->setClosing(true);
        if (m_view->isCapturing())
            m_view->document()->StopCapture();
    }
    // Exit ends the program: no window of ours may keep it running (the filters window only
    // hides when closed, and the program ends when its last visible window goes).
    if (m_filtersWindow)
        m_filtersWindow->hide();
    QuitHelp();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != m_frame && window->isVisible() && window->isWindow())
            window->close();
    // The saving (filters, triggers, colour tables) runs as the application object goes, after
    // the event loop has ended.
    if (quitProgram)
        QMetaObject::invokeMethod(this, quitProgram, Qt::QueuedConnection);
    return true;
}

const char* const TLApp::kWebSite = TRACELET_WEB_SITE;

bool TLApp::eventFilter(QObject* watched, QEvent* event) {
    // F1 stays a key press for the filter below, never the Help Topics item's shortcut.
    if (event->type() == QEvent::ShortcutOverride && m_frame &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress || !m_frame)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1)
        return QObject::eventFilter(watched, event);
    // F1 on a highlighted menu item opens that command's topic instead of running it; F1
    // anywhere else opens the contents.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        const QAction* item = menu->activeAction();
        const int id = item ? item->data().toInt() : 0;
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (id > 0) {
            m_helpUsed = ShowHelpTopic(m_frame, id) || m_helpUsed;
            return true;
        }
    }
    // The Filters window has no Help button: F1 there opens its page.
    if (qobject_cast<FiltView*>(QApplication::activeWindow())) {
        m_helpUsed = ShowHelpTopic(m_frame, help_page::FiltersWindow) || m_helpUsed;
        return true;
    }
    // F1 in a dialog opens the dialog's own page, as its Help button does.
    auto* pressedIn = qobject_cast<QWidget*>(watched);
    QWidget* window = pressedIn ? pressedIn->window() : QApplication::activeWindow();
    if (window && window != m_frame) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->window() == window && button->isVisible() && button->isEnabled() &&
                button->text().remove(QLatin1Char('&')) == QStringLiteral("Help")) {
                button->click();
                m_helpUsed = true;
                return true;
            }
        }
    }
    m_helpUsed = ShowHelpContents(m_frame) || m_helpUsed;
    return true;
}
