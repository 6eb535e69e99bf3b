// The program as a person meets it: TLApp started on the replay adapter, the main frame's menus
// and accelerators, start and stop, Save Packets and Send through a stand-in mail command, the
// help keys, the close path and the single-instance rule.

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "capture/replay_driver.h"
#include "controls/control_id.h"
#include "controls/dialog_runner.h"
#include "controls/help_viewer.h"
#include "filteredit/filt_view.h"
#include "filters/filter_set.h"
#include "headless/sample_trace.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"
#include "views/application_fixture.h"
#include "views/capture_view.h"
#include "views/command_ids.h"
#include "views/mailer.h"
#include "views/single_instance.h"
#include "views/tl_app.h"
#include "views/window_test.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

// Calls back on every window state change of the widgets it filters.
class StateWatch : public QObject {
  public:
    explicit StateWatch(std::function<void(QWidget*)> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType())
            m_seen(static_cast<QWidget*>(watched));
        return false;
    }

  private:
    std::function<void(QWidget*)> m_seen;
};

int mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

} // namespace

class ApplicationTest : public ApplicationFixture {
    Q_OBJECT

    // The stand-in mail command's log once it has written a whole line (it runs detached).
    QString mailedLine() {
        QString text;
        settleUntil([&] {
            QFile log(mailLog);
            if (log.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(log.readAll());
            return text.endsWith(QLatin1Char('\n'));
        });
        return text.trimmed();
    }

  private slots:
    void initTestCase() { writeTraceAndScripts(); }
    void init() {
        resetPreferences();
        startApp();
    }
    void cleanup() { stopApp(); }

    void startsOnTheChosenAdapterWithItsFilesInPlace() {
        QCOMPARE(chooser.shown > 0, true);
        QVERIFY(app->document()->board());
        QVERIFY(frame()->windowTitle().startsWith(QStringLiteral("Tracelet - Replay of ")));
        for (const char* file : {"TL.flt", "readme.txt", "Trigger.wav", "Ding.wav",
                                 "help/index.html", "help/1900.html"})
            QVERIFY2(QFileInfo::exists(QString::fromLatin1(file)), file);
        QVERIFY(app->filterSet());
        // Fixed size: no maximise, no sizing.
        QCOMPARE(frame()->minimumSize(), frame()->maximumSize());
        QVERIFY(!(frame()->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void startAndStopFromTheButtonAndCtrlY() {
        QPushButton* start = control<QPushButton>(app->view(), 601);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(app->document()->IsCapturing());
        QCOMPARE(start->text(), QStringLiteral("&Stop Capture"));
        QCOMPARE(frame()->menuText(cmd::StartStop), QStringLiteral("Stop &Capture\tCtrl+Y"));
        // The replay feeds the sample trace at its pace; the session ticks the document.
        QVERIFY(settleUntil([&] { return app->document()->seenPackets() > 0; }));
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(!app->document()->IsCapturing());
        QCOMPARE(start->text(), QStringLiteral("&Start Capture"));
        QCOMPARE(frame()->menuText(cmd::StartStop), QStringLiteral("Start &Capture\tCtrl+Y"));
        QVERIFY(isEnabled(cmd::SavePackets));
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(app->document()->IsCapturing());
        QVERIFY(!isEnabled(cmd::SavePackets)); // a new start withdraws it
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
    }

    void theEndOfAReplayEndsTheCaptureAsInTheHeadlessCommand_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("played to its end") << false;
        QTest::newRow("damaged near its end") << true;
    }
    void theEndOfAReplayEndsTheCaptureAsInTheHeadlessCommand() {
        QFETCH(bool, damaged);
        std::string trace = sampleTrace();
        if (damaged) {
            // The last record loses its last bytes.
            trace = QDir::current().absoluteFilePath(QStringLiteral("damaged.pcap")).toStdString();
            QFile::remove(QString::fromStdString(trace));
            QVERIFY(
                QFile::copy(QString::fromStdString(sampleTrace()), QString::fromStdString(trace)));
            QFile file(QString::fromStdString(trace));
            QVERIFY(file.resize(file.size() - 10));
        }
        restartReplayingAtFullSpeed(trace);
        QPushButton* start = control<QPushButton>(app->view(), 601);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(replayPlayed());
        // The panel shows the stop as any automatic one: ready again, the packets may be saved.
        QVERIFY(settleUntil([&] { return start->text() == QStringLiteral("&Start Capture"); }));
        QCOMPARE(app->view()->stateText(), QStringLiteral("Ready to start capture..."));
        QVERIFY(isEnabled(cmd::SavePackets));
        const auto frames = BuildSampleFrames().size();
        QCOMPARE(app->document()->statistics().runSeenPackets,
                 uint64_t(damaged ? frames - 1 : frames));
        bool said = false;
        for (const auto& m : notes->messages())
            said = said || m.text.find("damaged") != std::string::npos;
        QCOMPARE(said, damaged);
    }

    // The capture thread's wish for a tick reaches the event loop at once: its message is shown
    // without waiting for the periodic tick (which here never comes).
    void aCaptureThreadsMessageIsShownAtOnce() {
        cleanup();
        RecordingNotifier local;
        CoreSessionOptions options;
        options.replayFile = sampleTrace();
        CoreSession session(&local, options);
        std::string error;
        QVERIFY(session.Start(error));
        const AdapterChoice choice = session.ChooseAdapter("");
        QVERIFY(choice.adapter && session.OpenAdapter(*choice.adapter));
        QtSessionTicker ticker(session, std::chrono::hours(1));
        std::thread([&] {
            session.document().board()->postMessage("from the capture thread", "",
                                                    NotifyIcon::Warning);
        }).join();
        QVERIFY(settleUntil([&] { return !local.messages().empty(); }));
        QCOMPARE(local.messages()[0].text, std::string("from the capture thread"));
    }

    void menusFollowTheCommandTable() {
        // Idle, nothing captured yet.
        for (int id : {cmd::ClearAll, cmd::StartStop, cmd::SelectAdapter, cmd::CaptureBuffer,
                       cmd::LoadSettings, cmd::SaveSettings, cmd::HelpTopics, cmd::Readme,
                       cmd::VisitWebSite, cmd::About, cmd::Exit})
            QVERIFY2(isEnabled(id), qPrintable(QString::number(id)));
        for (int id : {cmd::SavePackets, cmd::SaveAndSend, cmd::Cut, cmd::Copy, cmd::Paste,
                       cmd::Delete, cmd::Undo, cmd::Unused1107})
            QVERIFY2(!isEnabled(id), qPrintable(QString::number(id)));
        // The trigger commands open the trigger dialog over the main window.
        QVERIFY(isEnabled(cmd::Filters));
        QVERIFY(isEnabled(cmd::TriggerStart) && isEnabled(cmd::TriggerStop));
        QStringList triggerDialogs;
        setDialogRunner([&](QDialog& d) {
            triggerDialogs << d.windowTitle() + (d.parent() == frame() ? "" : " (no owner)");
            return 2;
        });
        frame()->action(cmd::TriggerStop)->trigger();
        frame()->action(cmd::TriggerStart)->trigger();
        setDialogRunner(nullptr);
        QCOMPARE(triggerDialogs, QStringList({"Stop Trigger", "Start Trigger"}));
        app->editTrigger = [](Trigger&, QWidget*) { return false; };
        // Check marks.
        QVERIFY(!isChecked(cmd::Filters));
        app->filterSet()->setFilterMode(FiltDoc::kCaptureMatching);
        QVERIFY(isChecked(cmd::Filters));
        QVERIFY(!isChecked(cmd::TriggerStart) && !isChecked(cmd::TriggerStop));
        startTrigger()->setTimeTrigger(true);
        stopTrigger()->setFilterTrigger(true);
        QVERIFY(isChecked(cmd::TriggerStart) && isChecked(cmd::TriggerStop));
        startTrigger()->setTimeTrigger(false);
        stopTrigger()->setFilterTrigger(false);
        // While capturing: what would change the capture's parameters is disabled.
        choose(cmd::StartStop);
        QVERIFY(app->document()->IsCapturing());
        for (int id : {cmd::TriggerStart, cmd::CaptureBuffer, cmd::LoadSettings, cmd::SelectAdapter,
                       cmd::SavePackets, cmd::SaveAndSend})
            QVERIFY2(!isEnabled(id), qPrintable(QString::number(id)));
        QVERIFY(isEnabled(cmd::TriggerStop));
        choose(cmd::StartStop);
        QVERIFY(isEnabled(cmd::SavePackets));
        QVERIFY(isEnabled(cmd::SaveAndSend)); // the stand-in mail command is there
        app->filterSet()->setFilterMode(FiltDoc::kCaptureAll);
    }

    void saveAndSendKeepsAPrivateCopyNamedAfterTheDocument() {
        restartReplayingAtFullSpeed(sampleTrace());
        choose(cmd::StartStop);
        QVERIFY(replayPlayed()); // the end of the replay stops the capture
        settle(50);
        // The user cancels the save dialog: the packets are mailed all the same, under a name of
        // their own.
        app->view()->chooseSaveFile = [](QString&) { return false; };
        choose(cmd::SaveAndSend);
        const QString line = mailedLine();
        QVERIFY(line.startsWith(QStringLiteral("--attach ")));
        const QString attached = line.mid(9);
        QVERIFY(attached.startsWith(TMailer::mailFolder()));
        QVERIFY(QFileInfo(attached).fileName().startsWith(QStringLiteral("Tracelet-")));
        QVERIFY(QFileInfo(attached).size() > 0); // still there after the hand-over
        QCOMPARE(mode(attached), 0600);
        QCOMPARE(mode(QFileInfo(attached).absolutePath()), 0700);
        QVERIFY(app->document()->path().empty()); // the document's own path is put back

        // Saved first under a name: the mailed copy carries that name, and the path stays.
        const QString saved = QDir::current().absoluteFilePath(QStringLiteral("case 12.pkt"));
        app->view()->chooseSaveFile = [&](QString& path) {
            path = saved;
            return true;
        };
        QFile::remove(mailLog);
        QVERIFY(app->SaveAndSend());
        QVERIFY(QFileInfo(saved).size() > 0);
        QCOMPARE(QString::fromStdString(app->document()->path()), saved);
        QVERIFY(mailedLine().endsWith(QStringLiteral("/case 12.pkt")));
    }

    void startUpRemovesMailedCopiesOlderThanADay() {
        const QString old = TMailer::createMailFile(QStringLiteral("old.pkt"));
        const QString fresh = TMailer::createMailFile(QStringLiteral("fresh.pkt"));
        QVERIFY(!old.isEmpty() && !fresh.isEmpty());
        const QString oldFolder = QFileInfo(old).absolutePath();
        const time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
        const utimbuf times{twoDaysAgo, twoDaysAgo};
        QCOMPARE(::utime(QFile::encodeName(oldFolder).constData(), &times), 0);
        cleanup();
        startApp();
        QVERIFY(!QFileInfo::exists(oldFolder));
        QVERIFY(QFileInfo::exists(fresh));
    }

    void f1OnAHighlightedMenuItemOpensItsTopicInsteadOfRunningIt() {
        bool ran = false;
        app->chooseFile = [&](int, QString&) {
            ran = true;
            return false;
        };
        QMenu* file = frame()->popup(QStringLiteral("&File"));
        file->popup(frame()->mapToGlobal(QPoint(0, 0)));
        QVERIFY(settleUntil([&] { return file->isVisible(); }));
        file->setActiveAction(frame()->action(cmd::LoadSettings));
        QTest::keyClick(file, Qt::Key_F1);
        QVERIFY(!file->isVisible());
        QVERIFY(!ran);
        QVERIFY(helpWindow());
        QVERIFY(helpWindow()->source().toString().endsWith(QStringLiteral("help/1900.html")));
        // F1 elsewhere opens the contents; closing asks the help window to go.
        QTest::keyClick(frame(), Qt::Key_F1);
        QVERIFY(helpWindow()->source().toString().endsWith(QStringLiteral("help/index.html")));
        QVERIFY(app->helpUsed());
        frame()->close();
        settle();
        QVERIFY(!helpWindow() || !helpWindow()->isVisible());
    }

    void exitButtonClosesTheProgramAsFileExitDoes() {
        control<QPushButton>(app->view(), 601)->click();
        QVERIFY(app->document()->IsCapturing());
        control<QPushButton>(app->view(), 605)->click();
        settle();
        QVERIFY(!frame()->isVisible());
        QVERIFY(app->view()->closing());
    }

    void filtersOpensItsWindowWhichMinimisingHides() {
        // The panel's Filters button sends the command to the frame.
        int minimised = 0;
        StateWatch watch([&](QWidget* w) { minimised += w->isMinimized() ? 1 : 0; });
        control<QPushButton>(app->view(), 602)->click();
        QWidget* filters = FiltView::instance();
        QVERIFY(filters);
        QVERIFY(filters->isVisible());
        filters->installEventFilter(&watch);
        settle(100); // its first activation has run
        // Never minimised on the way (a window manager could leave it so: the first Ctrl+M
        // would then seem ignored).
        QCOMPARE(minimised, 0);
        QVERIFY(!filters->isMinimized());
        frame()->showMinimized();
        settle();
        QVERIFY(!filters->isVisible());
        frame()->showNormal();
        frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame()));
        QTest::keyClick(frame(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(settleUntil([&] { return filters->isVisible(); }));
        QCOMPARE(FiltView::instance(), filters); // the same window, brought back
    }

    void withoutItsFilterFileTheProgramRunsWithoutFilters() {
        cleanup();
        {
            QSettings machine(QSettings::NativeFormat, QSettings::SystemScope, "Orvendel",
                              "Tracelet");
            machine.setValue("3.0/ConfigFiles/FiltersFile", "/nonexistent-folder/TL.flt");
            machine.sync();
        }
        startApp();
        {
            QSettings machine(QSettings::NativeFormat, QSettings::SystemScope, "Orvendel",
                              "Tracelet");
            machine.remove("3.0/ConfigFiles");
            machine.sync();
        }
        QVERIFY(!app->filterSet());
        app->openFiltersWindow = [](FiltDoc&, QWidget*) { return nullptr; };
        QVERIFY(!isEnabled(cmd::Filters));
        choose(cmd::StartStop); // captures all packets all the same
        QVERIFY(app->document()->IsCapturing());
        choose(cmd::StartStop);
    }

    void anUnusableProgramDirectoryEndsStartUpWithExitCode1() {
        cleanup();
        const QString here = QDir::currentPath();
        const QByteArray home = qgetenv("TRACELET_HOME");
        // A plain file where the program directory should be: it can be neither made nor entered.
        const QString notAFolder = QDir(here).absoluteFilePath(QStringLiteral("not-a-folder"));
        QFile plain(notAFolder);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        qputenv("TRACELET_HOME", QFile::encodeName(notAFolder));
        app = std::make_unique<TLApp>();
        app->showSplash = false;
        notes = new RecordingNotifier;
        app->messages = notes;
        const int code = app->InitInstance();
        qputenv("TRACELET_HOME", home);
        QCOMPARE(code, 1);
        QCOMPARE(notes->messages().size(), size_t(1));
        QCOMPARE(notes->messages().front().text,
                 "Cannot use the program directory " + notAFolder.toStdString());
        QCOMPARE(notes->messages().front().caption, std::string("Application Error"));
        // Nothing was built past the failing step.
        QVERIFY(!app->frame());
        QVERIFY(!app->document());
        QVERIFY(!startTrigger());
        QCOMPARE(QDir::currentPath(), here);
        cleanup(); // the next test's start-up finds the program directory again
        QFile::remove(notAFolder);
    }

    void withoutCaptureRightsTheMessageSaysWhatIsMissing() {
        cleanup();
        app = std::make_unique<TLApp>();
        app->showSplash = false;
        app->adapterSource = [](DriverError* error) -> std::unique_ptr<TAdapterList> {
            *error = {driver_status::kPermissionDenied, permissionMessage()};
            return nullptr;
        };
        app->adapterSelector = &chooser;
        notes = new RecordingNotifier;
        app->messages = notes;
        QCOMPARE(app->InitInstance(), 0);
        QCOMPARE(notes->messages().size(), size_t(1));
        const std::string text = notes->messages().front().text;
        // The rights first: they are the cause.
        QVERIFY(text.rfind(permissionMessage(), 0) == 0);
        QVERIFY(text.find(psCapDoc::kNoAdaptersWithoutRights) != std::string::npos);
        QVERIFY(text.find("network card") == std::string::npos);
        QVERIFY(!app->document()->board());
        QCOMPARE(frame()->windowTitle(), QStringLiteral("Tracelet"));
    }

    void theProgramStartedTwiceEndsTheSecondWithExitCode1() {
        QProcess first;
        first.setProgram(QStringLiteral(TRACELET_PROGRAM));
        first.start();
        QVERIFY(first.waitForStarted());
        QVERIFY(
            settleUntil([] { return QFileInfo::exists(SingleInstance::defaultName()); }, 10000));
        QProcess second;
        second.start(QStringLiteral(TRACELET_PROGRAM), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("Tracelet is already running"));
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }

    void aSecondInstanceBringsTheFirstForward() {
        const QString name = QDir::current().absoluteFilePath(QStringLiteral("instance.socket"));
        SingleInstance first(name);
        QVERIFY(first.claim());
        QSignalSpy asked(&first, &SingleInstance::activateRequested);
        SingleInstance second(name);
        QVERIFY(!second.claim());
        QVERIFY(asked.wait(3000) || asked.count() == 1);
        QCOMPARE(asked.count(), 1);
        // A socket left by a program that died does not stop the next one.
        SingleInstance* stale =
            new SingleInstance(QDir::current().absoluteFilePath("stale.socket"));
        QFile(QDir::current().absoluteFilePath("stale.socket")).open(QIODevice::WriteOnly);
        QVERIFY(stale->claim());
        delete stale;
    }
};

TRACELET_WINDOW_TEST_MAIN(ApplicationTest)
#include "tst_application.moc"
