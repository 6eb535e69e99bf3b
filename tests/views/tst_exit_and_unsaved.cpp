// Exit ends the whole program whatever windows are open, and no way of emptying the buffer
// (a new start, Clear All Packets, Exit, a buffer resize, a settings load) throws unsaved
// packets away without asking.

#include "app/settings_file.h"
#include "controls/control_id.h"
#include "filteredit/filt_view.h"
#include "filters/filter.h"
#include "filters/filter_set.h"
#include "views/application_fixture.h"
#include "views/capture_options_dialog.h"
#include "views/command_ids.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

// Drives the real application through its commands, buttons and windows, starting each test on
// reset preferences and a fresh app. A test replays the sample trace into the document, sets off
// something that would empty the buffer, then reads what the fixture recorded: the questions
// asked, their buttons, the quits and the notes. Anything the action will need, such as the answer
// to the question or the file path to choose, has to be in place before the action is set off.
class ExitAndUnsavedTest : public ApplicationFixture {
    Q_OBJECT

    // A stopped capture of the sample trace: the buffer holds packets no file has.
    uint32_t captureSample() {
        // The same command starts and stops a capture. A replay that does not finish gives 0,
        // which is why callers check for a count above 0 before going on.
        choose(cmd::StartStop);
        // The end of the replay ends the capture.
        if (!replayPlayed())
            return 0;
        settle(50);
        return app->document()->storedPackets();
    }

  private slots:
    void initTestCase() { writeTraceAndScripts(); }
    // The reset comes before the start because tests here leave BufferSize changed, and the next
    // app would otherwise begin with that size.
    void init() {
        resetPreferences();
        startApp();
    }
    // This also runs after a test that stopped the app itself, so stopApp() has to bear a second
    // call in a row.
    void cleanup() { stopApp(); }

    void exitWithTheFiltersWindowOpenEndsTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+Q") << "Ctrl+Q";
        QTest::newRow("Ctrl+Q in the Filters window") << "Ctrl+Q there";
        QTest::newRow("Exit button") << "button";
        QTest::newRow("close box") << "close box";
    }
    void exitWithTheFiltersWindowOpenEndsTheProgram() {
        QFETCH(QString, how);
        control<QPushButton>(app->view(), 602)->click();
        QWidget* filters = FiltView::instance();
        QVERIFY(filters && filters->isVisible());
        // The filter exists only in memory at this point; its name is the marker looked for in
        // TL.flt after the program has ended.
        app->filterSet()->addFilter(std::make_unique<Filter>("Kept at exit", app->filterSet()));
        choose(cmd::StartStop);
        QVERIFY(replayPlayed());
        QWidget* active = how == QStringLiteral("Ctrl+Q there") ? filters : frame();
        // The key press is meant for the active window, so the test waits until the chosen window
        // really is active.
        active->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(active));
        // The prefix matches both keyboard rows, "Ctrl+Q" and "Ctrl+Q there"; they differ only in
        // the window that gets the key.
        if (how.startsWith(QStringLiteral("Ctrl+Q")))
            QTest::keyClick(active, Qt::Key_Q, Qt::ControlModifier);
        else if (how == QStringLiteral("button"))
            control<QPushButton>(app->view(), 605)->click();
        else
            frame()->close();
        settle();
        QCOMPARE(quits, 1);
        QVERIFY(!frame()->isVisible());
        QVERIFY(!filters->isVisible());
        QVERIFY(!app->document()->IsCapturing());
        QCOMPARE(discardQuestions.size(), 1); // the capture's packets were not saved
        // What Exit saves is saved as the program ends.
        stopApp();
        QFile file(QStringLiteral("TL.flt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Kept at exit"));
    }

    void emptyingTheBufferAsksFirst_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        // Five actions with two answers each give ten rows; Save is tried with Clear alone, as an
        // eleventh.
        for (const char* action : {"Start", "Clear", "Exit", "resize", "load settings"}) {
            QTest::addRow("%s, Cancel", action) << action << int(QMessageBox::Cancel);
            QTest::addRow("%s, Discard", action) << action << int(QMessageBox::Discard);
        }
        QTest::addRow("Clear, Save") << "Clear" << int(QMessageBox::Save);
    }
    void emptyingTheBufferAsksFirst() {
        QFETCH(QString, action);
        QFETCH(int, answer);
        // A settings file whose buffer size differs, made before anything is captured.
        const QString settings = QDir::current().absoluteFilePath(QStringLiteral("big.ini"));
        SetPrefInt("Capture", "BufferSize", 4096);
        QVERIFY(SaveSettingsFile(settings.toStdString()));
        // Three sizes tell the outcomes apart: 2048 means nothing changed, 4096 that the file was
        // loaded, 1024 that the dialog's new size was applied.
        SetPrefInt("Capture", "BufferSize", 2048);
        const QString saved = QDir::current().absoluteFilePath(QStringLiteral("asked.pkt"));
        // A file left by an earlier row would spoil the size check at the end, which expects one
        // only after Save.
        QFile::remove(saved);
        // Takes the place of the file dialog: the path goes back through the argument and true
        // means one was chosen. The local is captured by reference, so the hook is good only while
        // this function runs.
        app->view()->chooseSaveFile = [&](QString& path) {
            path = saved;
            return true;
        };
        app->chooseFile = [&](int, QString& path) {
            path = settings;
            return true;
        };

        const uint32_t captured = captureSample();
        QVERIFY(captured > 0);
        discardAnswer = QMessageBox::StandardButton(answer);
        // Declared outside the branch so that the dialog is still there when its visibility is
        // checked after settling.
        std::unique_ptr<TCaptureOptionsDialog> options;
        if (action == QStringLiteral("Start")) {
            choose(cmd::StartStop);
        } else if (action == QStringLiteral("Clear")) {
            choose(cmd::ClearAll);
        } else if (action == QStringLiteral("Exit")) {
            choose(cmd::Exit);
        } else if (action == QStringLiteral("resize")) {
            options = std::make_unique<TCaptureOptionsDialog>(frame(), app->view());
            options->show();
            control<QLineEdit>(options.get(), 116)->setText(QStringLiteral("1024"));
            control<QPushButton>(options.get(), 1)->click();
        } else {
            choose(cmd::LoadSettings);
        }
        settle();
        // Comparing whole lists checks the wording and the number of questions together: with 40
        // packets, only a single "Discard 40 unsaved packets?" passes.
        QCOMPARE(discardQuestions,
                 QStringList{QStringLiteral("Discard %1 unsaved packets?").arg(captured)});
        // Each answer has a key.
        discardButtons.sort();
        // Sorting makes the check independent of the button order; "&" sorts before letters, so
        // Cancel comes last.
        QCOMPARE(discardButtons, QStringList({"&Discard", "&Save", "Cancel"}));

        // Save counts as not kept: once the packets are in the file, the buffer is emptied just as
        // after Discard.
        const bool kept = answer == QMessageBox::Cancel;
        if (action == QStringLiteral("Start")) {
            QCOMPARE(app->document()->IsCapturing(), !kept);
            if (!kept)
                choose(cmd::StartStop);
        } else if (action == QStringLiteral("Exit")) {
            QCOMPARE(quits, kept ? 0 : 1);
            QCOMPARE(frame()->isVisible(), kept);
        } else {
            QCOMPARE(app->document()->storedPackets(), kept ? captured : 0u);
        }
        if (action == QStringLiteral("resize")) {
            QCOMPARE(options->isVisible(), kept); // Cancel keeps the dialog open
            QCOMPARE(GetPrefInt("Capture", "BufferSize", 0), kept ? 2048 : 1024);
            QVERIFY(notes->calls().empty()); // not asked a second time
        }
        if (action == QStringLiteral("load settings"))
            QCOMPARE(GetPrefInt("Capture", "BufferSize", 0), kept ? 2048 : 4096);
        // QFileInfo gives size 0 for a missing file, so the other rows also prove that nothing was
        // written.
        QCOMPARE(QFileInfo(saved).size() > 0, answer == QMessageBox::Save);
    }

    void savedPacketsGoWithoutAQuestion() {
        QVERIFY(captureSample() > 0);
        const QString saved = QDir::current().absoluteFilePath(QStringLiteral("first.pkt"));
        app->view()->chooseSaveFile = [&](QString& path) {
            path = saved;
            return true;
        };
        choose(cmd::SavePackets);
        QVERIFY(QFileInfo(saved).size() > 0);
        choose(cmd::StartStop);
        QVERIFY(app->document()->IsCapturing());
        QVERIFY(discardQuestions.isEmpty());
        choose(cmd::StartStop);
        // An empty buffer is never asked about.
        choose(cmd::ClearAll); // the new capture's packets may be asked about (discarded)
        // The second capture may or may not have held packets when it was cleared, so any question
        // from that is dropped and only those from Exit count.
        discardQuestions.clear();
        choose(cmd::Exit);
        settle();
        QVERIFY(discardQuestions.isEmpty());
        QCOMPARE(quits, 1);
    }

    // A save that takes longer than its delay shows a progress dialog (the delay is 0 here, as if
    // the save were long) under a busy cursor; its Cancel keeps the earlier file and the packets
    // stay unsaved. A quick save shows no dialog.
    void aLongSaveShowsProgressAndItsCancelKeepsTheEarlierFile() {
        QVERIFY(captureSample() > 0);
        const QString saved = QDir::current().absoluteFilePath(QStringLiteral("progress.pkt"));
        {
            // The inner block closes the file, so its text is on disk before the save begins.
            QFile earlier(saved);
            QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write("an earlier file");
        }
        app->view()->chooseSaveFile = [&](QString& path) {
            path = saved;
            return true;
        };
        app->view()->saveProgressDelayMs = 0;
        QString title;
        bool busy = false;
        // Armed before the save because choose() returns only once the save is over; the timer
        // fires from the events handled during it. A failed QVERIFY in here leaves only the
        // lambda, so title and busy are checked again outside.
        QTimer::singleShot(0, app->view(), [&] {
            auto* progress =
                app->view()->findChild<QProgressDialog*>(QStringLiteral("SaveProgress"));
            QVERIFY(progress && progress->isVisible());
            title = progress->windowTitle();
            busy = QApplication::overrideCursor() &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            QPushButton* cancel = progress->findChild<QPushButton*>();
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        choose(cmd::SavePackets);
        QCOMPARE(title, QStringLiteral("Save Packets"));
        QVERIFY(busy);
        QVERIFY(!QApplication::overrideCursor());
        QFile kept(saved);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an earlier file"));
        // The pattern matches progress.pkt itself and would also match a partial file named after
        // it, hidden or not, so exactly one entry may remain.
        const QStringList left = QDir::current().entryList(
            {QStringLiteral("*progress*")}, QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left, QStringList({"progress.pkt"}));
        QVERIFY(notes->messages().empty()); // a cancel is no failure
        QVERIFY(app->view()->unsavedPackets() > 0);

        app->view()->saveProgressDelayMs = 1000;
        choose(cmd::SavePackets);
        QVERIFY(!app->view()->findChild<QProgressDialog*>(QStringLiteral("SaveProgress")));
        // The earlier text is 15 bytes long, so a size above 50 shows that the second save
        // replaced it.
        QVERIFY(QFileInfo(saved).size() > 50);
        QCOMPARE(app->view()->unsavedPackets(), 0u);
        QVERIFY(!QApplication::overrideCursor());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after it, or its
// meta-object code is missing at link time.
TRACELET_WINDOW_TEST_MAIN(ExitAndUnsavedTest)
#include "tst_exit_and_unsaved.moc"
