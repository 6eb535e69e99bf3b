// What a new user meets first: the menus open with Alt+their letter, every dialog's Help shows
// its page in the program's own help window and leaves it usable while the dialog stays open,
// Save Packets and Send is offered only with a mail handler and says a failed hand-over, the
// splash stays above the main window, and the lists use the configured fixed font.

#include "controls/control_id.h"
#include "controls/help_viewer.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/filt_view.h"
#include "views/application_fixture.h"
#include "views/command_ids.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

class KeysHelpMailTest : public ApplicationFixture {
    Q_OBJECT

    static QChar mnemonic(const QString& text) {
        const int at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    }

  private slots:
    void initTestCase() { writeTraceAndScripts(); }
    void init() {
        resetPreferences();
        startApp();
    }
    void cleanup() {
        QuitHelp();
        stopApp();
    }

    void everyMenuOpensWithAltAndItsLetter() {
        QStringList menus;
        for (QAction* entry : frame()->menuBar()->actions()) {
            frame()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(frame()));
            const QChar letter = mnemonic(entry->text());
            menus << entry->text();
            QTest::keyClick(frame(), letter.toLatin1(), Qt::AltModifier);
            QVERIFY2(settleUntil([&] { return entry->menu()->isVisible(); }, 2000),
                     qPrintable(entry->text()));
            QTest::keyClick(entry->menu(), Qt::Key_Escape);
            QTest::keyClick(frame()->menuBar(), Qt::Key_Escape);
            QVERIFY(settleUntil([&] { return !QApplication::activePopupWidget(); }));
        }
        QCOMPARE(menus, QStringList({"&File", "&Edit", "&Capture", "&Help"}));
        // The panel's buttons keep letters of their own, in every caption the start button has.
        QSet<QChar> menuLetters;
        for (const QString& menu : menus)
            menuLetters << mnemonic(menu);
        QStringList captions;
        for (QPushButton* button : app->view()->findChildren<QPushButton*>())
            captions << button->text();
        captions << QStringLiteral("&Stop Capture"); // checked to be the running caption below
        for (const QString& caption : captions)
            QVERIFY2(!menuLetters.contains(mnemonic(caption)), qPrintable(caption));
        choose(cmd::StartStop);
        QCOMPARE(control<QPushButton>(app->view(), 601)->text(), QStringLiteral("&Stop Capture"));
        choose(cmd::StartStop);
    }

    void helpFromADialogShowsItsPageAndStaysUsable_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("page");
        QTest::newRow("Capture Buffer") << int(cmd::CaptureBuffer) << "1207.html";
        QTest::newRow("Trigger Start") << int(cmd::TriggerStart) << "1204.html";
        QTest::newRow("Trigger Stop") << int(cmd::TriggerStop) << "1203.html";
        QTest::newRow("filter settings") << int(cmd::Filters) << "1201.html";
    }
    void helpFromADialogShowsItsPageAndStaysUsable() {
        QFETCH(int, command);
        QFETCH(QString, page);
        QString shown, followed;
        QWidget* dialogSeen = nullptr;
        // Acts while the dialog runs modally, as a person would: Help, then a link followed by
        // keyboard in the help window, then Cancel.
        const std::function<void()> act = [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) {
                QTimer::singleShot(20, act);
                return;
            }
            dialogSeen = dialog;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Help"))
                    button->click();
            if (QTextBrowser* help = helpWindow()) {
                shown = help->source().fileName();
                help->resize(300, 200);
                QWindow* window = help->windowHandle();
                QTest::keyClick(window, Qt::Key_Tab);
                QTest::keyClick(window, Qt::Key_Return);
                settle();
                followed = help->source().fileName();
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Cancel"))
                    button->click();
        };
        setDialogRunner(nullptr); // the dialogs run modally for real
        QTimer::singleShot(0, act);
        if (command == cmd::Filters) {
            choose(cmd::Filters);
            FiltView::instance()->button(105)->click(); // Add...
        } else {
            choose(command);
        }
        answerDiscardQuestions();
        QVERIFY(dialogSeen);
        QCOMPARE(shown, page);
        QCOMPARE(followed, QStringLiteral("index.html")); // the topic's link to the contents
        QVERIFY(helpWindow()->isVisible());               // it outlives the dialog
    }

    void saveAndSendNeedsAMailHandler() {
        choose(cmd::StartStop);
        QVERIFY(replayPlayed()); // the end of the replay ends the capture
        QVERIFY(isEnabled(cmd::SaveAndSend));
        // xdg-email is there, but the desktop names no program for mailto links.
        stopApp();
        mimeScript = script("no-mail-handler", "exit 0");
        startApp();
        choose(cmd::StartStop);
        QVERIFY(replayPlayed()); // the end of the replay ends the capture
        QVERIFY(isEnabled(cmd::SavePackets));
        QVERIFY(!isEnabled(cmd::SaveAndSend));
        mimeScript = script("fake-mime", "echo mail-reader.desktop");
    }

    void aFailedHandOverIsSaidWithWhereTheFileIs() {
        stopApp();
        const QString working = mailScript;
        mailScript = script("failing-email", "echo 'xdg-email: no method available' >&2\nexit 3");
        startApp();
        choose(cmd::StartStop);
        QVERIFY(replayPlayed()); // the end of the replay ends the capture
        const QString saved = QDir::current().absoluteFilePath(QStringLiteral("for mail.pkt"));
        app->view()->chooseSaveFile = [&](QString& path) {
            path = saved;
            return true;
        };
        choose(cmd::SaveAndSend);
        QVERIFY(settleUntil([&] { return !notes->messages().empty(); }));
        const RecordingNotifier::Message said = notes->messages().front();
        QCOMPARE(said.caption, std::string("Save Packets and Send"));
        QVERIFY2(said.text.find(saved.toStdString()) != std::string::npos, said.text.c_str());
        mailScript = working;
    }

    void theSplashStaysAboveTheMainWindow() {
        stopApp();
        startApp(true);
        QWidget* splash = app->splash();
        QVERIFY(splash && splash->isVisible());
        QVERIFY(frame()->isVisible());
        QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
        splash->close();
    }

    // Start Capture without an adapter says why and offers Select Adapter; the adapter dialog
    // opens on the adapter in use.
    void startWithoutAnAdapterOffersToChooseOne() {
        stopApp();
        SetPrefString("Adapter", "AdapterName", ""); // none remembered
        chooser.cancel = true;                       // and none chosen at start-up
        startApp();
        chooser.cancel = false;
        QVERIFY(!app->document()->board());
        const int shownAtStart = chooser.shown;
        QStringList asked;
        QMessageBox::StandardButton answer = QMessageBox::No;
        setDialogRunner([&](QDialog& dialog) -> int {
            if (dialog.objectName() != QStringLiteral("NoAdapterQuestion"))
                return QDialog::Rejected;
            auto& box = static_cast<QMessageBox&>(dialog);
            asked << box.text() + (box.button(QMessageBox::Yes) ? "" : " (no Yes button)");
            return answer;
        });
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(asked, QStringList({"No adapter is selected, so there is nothing to capture "
                                     "from.\n\nSelect an adapter now?"}));
        QCOMPARE(chooser.shown, shownAtStart); // No: nothing more
        QVERIFY(!app->document()->IsCapturing());

        answer = QMessageBox::Yes;
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(chooser.shown, shownAtStart + 1);
        QVERIFY(app->document()->board());
        QVERIFY(app->document()->IsCapturing()); // and the capture starts
        QTest::keyClick(frame(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(settleUntil([&] { return !app->document()->IsCapturing(); }));

        choose(cmd::SelectAdapter);
        QCOMPARE(chooser.preselected, 0); // the adapter in use
        QCOMPARE(asked.size(), 2);
    }

    void theListsUseTheFixedFont() {
        stopApp();
        SetPrefString("Display", "FixedFontName", "DejaVu Sans Mono");
        SetPrefInt("Display", "FixedFontSize", 17);
        startApp();
        choose(cmd::Filters);
        const QFont font = FiltView::instance()->list()->font();
        QCOMPARE(font.pixelSize(), 17);
        QCOMPARE(font.families().value(0), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(FiltView::instance()->list()->itemHeight() >= 17);
        SetPrefString("Display", "FixedFontName", "Courier New");
        SetPrefInt("Display", "FixedFontSize", 12);
    }
};

TRACELET_WINDOW_TEST_MAIN(KeysHelpMailTest)
#include "tst_keys_help_mail.moc"
