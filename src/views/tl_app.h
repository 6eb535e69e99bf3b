#pragma once
// TLApp: the application object, a shell over the core session. It starts the program in its
// fixed order (splash, the core's parts, the help check, the capture panel and the main frame,
// then the adapter), answers the application's commands and help keys, and tears everything down
// in order at exit.

#include "views/mailer.h"
#include "views/main_frame.h"
#include "views/qt_bridge.h"

#include "app/core_session.h"
#include "session/capture_document.h"

#include <QDesktopServices>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class FiltDoc;
class Trigger;
class psCapView;

class TLApp : public QObject, public FrameCommandTarget {
    Q_OBJECT
  public:
    static constexpr const char* kName = "Tracelet";
    /// The maker's web site (the build setting TRACELET_WEB_SITE).
    static const char* const kWebSite;

    TLApp();
    /// The main frame (closing the document), the mailer, then the core session: document,
    /// triggers (saved), colour tables (saved).
    ~TLApp() override;

    /// Start-up: splash, help check, the program's parts, the main window, then the adapter.
    /// 0 when the program runs; the exit code (1) after a failure that has been reported.
    int InitInstance();

    // Before InitInstance (the program leaves them as they are; tests set them).
    bool showSplash = true;
    /// What the core session is started with (a replay file, a filter file...).
    CoreSessionOptions sessionOptions;
    /// Where the adapters come from (empty: as the session offers them).
    psCapDoc::AdapterListSource adapterSource;
    /// Runs the adapter dialog (null: the program's own dialog).
    AdapterSelector* adapterSelector = nullptr;
    /// Where the core's messages go (null: the program's message boxes).
    Notifier* messages = nullptr;
    /// The mail command.
    QString mailProgram = QStringLiteral("xdg-email");
    /// The command that names the desktop's mail handler.
    QString mailHandlerQuery = QStringLiteral("xdg-mime");
    /// Asks for the file of a settings command (1900 load, 1901 save); false on cancel.
    std::function<bool(int command, QString& path)> chooseFile;
    /// Opens the filters window (by default the filter editing windows' FiltView).
    std::function<QWidget*(FiltDoc&, QWidget* owner)> openFiltersWindow;
    /// Ends the program's event loop once Exit has closed every window (tests count the calls).
    std::function<void()> quitProgram;
    /// Opens a web page in the desktop's browser; false when none could.
    std::function<bool(const QUrl&)> openWebPage = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    /// Edits a trigger (from the trigger dialog, once it exists); true when committed.
    std::function<bool(Trigger&, QWidget* owner)> editTrigger;

    TSDIDecFrame* frame() const { return m_frame; }
    /// The splash while it shows, else null.
    QWidget* splash() const { return m_splash; }
    psCapView* view() const { return m_view; }
    psCapDoc* document() const;
    /// The program's filter document; null when its file could neither be found nor made.
    FiltDoc* filterSet() const;
    TMailer* mailer() const { return m_mailer.get(); }
    bool helpUsed() const { return m_helpUsed; }
    /// The program's own notifier (tests may install another in its place).
    QtNotifier& qtNotifier() { return m_notifier; }

    bool commandEnabled(int id, bool& checked) override;
    void runCommand(int id) override;
    bool canClose() override;

    /// Save Packets and Send; false when nothing was handed to the mail program.
    bool SaveAndSend();

  private slots:
    void importRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int fail(const char* text, const char* caption);
    void makeMailer();
    void mailFailed(const QString& file);
    /// The core's parts in start-up order; the exit code after a failure, else 0.
    int buildCore();
    bool defaultChooseFile(int command, QString& path);

    std::unique_ptr<TMailer> m_mailer;
    bool m_helpUsed = false;
    QtNotifier m_notifier;
    QtAdapterSelector m_selector;
    std::unique_ptr<CoreSession> m_session;
    std::unique_ptr<QtSessionTicker> m_ticker;
    psCapView* m_view = nullptr;
    QPointer<TSDIDecFrame> m_frame;
    QPointer<QWidget> m_filtersWindow;
    QPointer<QWidget> m_splash;
    QString m_lastSavedCopy; // the file the user saved before the last Save Packets and Send
};
