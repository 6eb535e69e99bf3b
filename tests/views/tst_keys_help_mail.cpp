// What a new user meets first: the menus open with Alt+their letter, every dialog's Help shows
// its page in the program's own help window and leaves it usable while the dialog stays open,
// Save Packets and Send is offered only with a mail handler and says a failed hand-over, the
// splash stays above the main window, and the lists use the configured fixed font.

#include "controls/control_id.h"
#include "controls/help_viewer.h"
#include "filteredit/filt_edit.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/filt_view.h"
#include "tracelet_version.h"
#include "triggers/trigger.h"
#include "views/application_fixture.h"
#include "views/command_ids.h"

#include "views/capture_options_dialog.h"
#include "views/select_adapter_dialog.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

// Fails the test with the controls a screen reader could not name.
#define EXPECT_ALL_NAMED(nodes)                                                                    \
    do {                                                                                           \
        const QStringList unnamed = unnamedControls(nodes);                                        \
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));               \
    } while (0)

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

    static QAbstractButton* buttonNamed(QWidget* dialog, const QString& text) {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (button->text().remove(QLatin1Char('&')) == text && button->isVisible())
                return button;
        return nullptr;
    }

    // Each dialog's Help opens that dialog's own page. `path` names the buttons a person presses
    // in the dialog the command opens to reach a dialog behind it (the last one opens it).
    void helpFromADialogShowsItsPageAndStaysUsable_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("Capture Buffer Options")
            << int(cmd::CaptureBuffer) << QStringList() << "2007.html"
            << "Capture Buffer Options";
        QTest::newRow("Trigger Start") << int(cmd::TriggerStart) << QStringList() << "2005.html"
                                       << "Trigger Start and Trigger Stop";
        QTest::newRow("Trigger Stop") << int(cmd::TriggerStop) << QStringList() << "2005.html"
                                      << "Trigger Start and Trigger Stop";
        QTest::newRow("Notification")
            << int(cmd::TriggerStop) << QStringList({"Time:", "Notify:", "Set Notification..."})
            << "2006.html"
            << "Notification";
        QTest::newRow("Filter Settings") << int(cmd::Filters) << QStringList() << "2002.html"
                                         << "Filter Settings";
        QTest::newRow("Offset Filter")
            << int(cmd::Filters) << QStringList({"Offset filter", "Offset Filter..."})
            << "2003.html"
            << "Offset Filter";
        QTest::newRow("Protocol") << int(cmd::Filters)
                                  << QStringList({"Protocol filter", "Protocol..."}) << "2004.html"
                                  << "Protocol";
        // F1 in a dialog does what its Help button does.
        QTest::newRow("F1 in Capture Buffer Options")
            << int(cmd::CaptureBuffer) << QStringList() << "2007.html"
            << "Capture Buffer Options";
        QTest::newRow("F1 in Notification")
            << int(cmd::TriggerStop) << QStringList({"Time:", "Notify:", "Set Notification..."})
            << "2006.html"
            << "Notification";
        QTest::newRow("F1 in Protocol")
            << int(cmd::Filters) << QStringList({"Protocol filter", "Protocol..."}) << "2004.html"
            << "Protocol";
    }
    void helpFromADialogShowsItsPageAndStaysUsable() {
        QFETCH(int, command);
        QFETCH(QStringList, path);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QString shown, caption, followed;
        QWidget* dialogSeen = nullptr;
        QWidget* outer = nullptr;
        // Acts while the dialog runs modally, as a person would: Help, then a link followed by
        // keyboard in the help window, then Cancel. A dialog behind another is opened first.
        std::function<void()> act, actInner;
        const bool byKey = QString::fromLatin1(QTest::currentDataTag()).startsWith("F1 ");
        QStringList unnamed;
        const auto helpThenCancel = [&](QWidget* dialog) {
            dialogSeen = dialog;
            unnamed = unnamedControls(readTree(dialog)); // as a screen reader meets it
            if (byKey)
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
            else if (QAbstractButton* help = buttonNamed(dialog, QStringLiteral("Help")))
                help->click();
            if (QTextBrowser* help = helpWindow()) {
                shown = help->source().fileName();
                caption = help->window()->windowTitle();
                help->window()->resize(300, 200);
                QWindow* window = help->window()->windowHandle();
                QTest::keyClick(window, Qt::Key_Tab);
                QTest::keyClick(window, Qt::Key_Return);
                settle();
                followed = help->source().fileName();
            }
            if (QAbstractButton* cancel = buttonNamed(dialog, QStringLiteral("Cancel")))
                cancel->click();
        };
        actInner = [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog == outer) {
                QTimer::singleShot(20, actInner);
                return;
            }
            helpThenCancel(dialog);
        };
        act = [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) {
                QTimer::singleShot(20, act);
                return;
            }
            if (path.isEmpty()) {
                helpThenCancel(dialog);
                return;
            }
            outer = dialog;
            for (const QString& text : path) {
                QAbstractButton* button = buttonNamed(dialog, text);
                QVERIFY2(button && button->isEnabled(), qPrintable(text));
                if (text == path.last())
                    QTimer::singleShot(0, actInner);
                button->click();
            }
            if (QAbstractButton* cancel = buttonNamed(dialog, QStringLiteral("Cancel")))
                cancel->click();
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
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QCOMPARE(shown, page);
        QCOMPARE(caption, QStringLiteral("Tracelet Help - ") + title); // the page is named
        QCOMPARE(followed, QStringLiteral("index.html")); // the topic's link to the contents
        QVERIFY(helpWindow()->isVisible());               // it outlives the dialog
    }

    // The help window opens beside the window that asked, wholly on the screen.
    void theHelpWindowOpensBesideItsOwner() {
        QuitHelp();
        QVERIFY(settleUntil([] { return helpWindow() == nullptr; }));
        QWidget owner;
        owner.setGeometry(20, 20, 200, 150);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QVERIFY(ShowHelpContents(&owner));
        QWidget* help = helpWindow()->window();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        const QRect area = help->screen()->availableGeometry();
        QVERIFY(area.contains(help->frameGeometry()));
        QVERIFY(!help->frameGeometry().intersects(owner.frameGeometry()));
        QuitHelp();
    }

    // The dialogs the application fixture does not run for real, and the Filters window, which
    // has no Help button: F1 there opens its page.
    void selectAdapterAndFiltersWindowHaveTheirPages() {
        TAdapterList adapters;
        adapters.push_back(std::make_unique<TAdapterInfo>());
        TSelectAdapterDialog dialog(nullptr, adapters, -1);
        dialog.show();
        buttonNamed(&dialog, QStringLiteral("Help"))->click();
        QVERIFY(helpWindow());
        QCOMPARE(helpWindow()->source().fileName(), QStringLiteral("2008.html"));
        dialog.close();

        choose(cmd::Filters);
        QWidget* filters = FiltView::instance();
        filters->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(filters));
        QTest::keyClick(filters, Qt::Key_F1);
        QCOMPARE(helpWindow()->source().fileName(), QStringLiteral("2001.html"));
    }

    // Back, Forward and Home move through the pages read, and the caption follows the page.
    void helpWindowGoesBackForwardAndHome() {
        QVERIFY(ShowHelpTopic(frame(), cmd::CaptureBuffer));
        QTextBrowser* help = helpWindow();
        QWidget* window = help->window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Tracelet Help - Capture Buffer"));
        const auto press = [&](const QString& text) {
            QAction* found = nullptr;
            for (QAction* action : window->findChildren<QToolBar*>().value(0)->actions())
                if (action->text() == text)
                    found = action;
            QVERIFY2(found, qPrintable(text));
            if (found->isEnabled())
                found->trigger();
            settle();
        };
        help->setSource(QUrl(QStringLiteral("2007.html")));
        settle();
        QCOMPARE(window->windowTitle(), QStringLiteral("Tracelet Help - Capture Buffer Options"));
        press(QStringLiteral("Back"));
        QCOMPARE(help->source().fileName(), QStringLiteral("1207.html"));
        press(QStringLiteral("Forward"));
        QCOMPARE(help->source().fileName(), QStringLiteral("2007.html"));
        press(QStringLiteral("Home"));
        QCOMPARE(help->source().fileName(), QStringLiteral("index.html"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tracelet Help"));
        press(QStringLiteral("Back"));
        QCOMPARE(help->source().fileName(), QStringLiteral("2007.html"));
    }

    // The web site opens in the browser at the address the build set; without a browser the
    // address is said.
    void theWebSiteOpensOrItsAddressIsSaid() {
        QList<QUrl> opened;
        bool browser = true;
        app->openWebPage = [&](const QUrl& url) {
            opened << url;
            return browser;
        };
        choose(cmd::VisitWebSite);
        QCOMPARE(opened, QList<QUrl>({QUrl(QStringLiteral(TRACELET_WEB_SITE))}));
        QVERIFY(notes->messages().empty());
        browser = false;
        choose(cmd::VisitWebSite);
        QCOMPARE(notes->messages().size(), size_t(1));
        QVERIFY(QString::fromStdString(notes->messages().front().text)
                    .contains(QStringLiteral(TRACELET_WEB_SITE)));
    }

    // The accessible tree under `top` as a screen reader reads it: every node shown (menus, which
    // are read while closed, with `hiddenToo`).
    static QList<QAccessibleInterface*> readTree(QObject* top, bool hiddenToo = false) {
        QList<QAccessibleInterface*> nodes;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node || (!hiddenToo && node->state().invisible))
                return;
            nodes << node;
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(top));
        return nodes;
    }
    // The controls a person works or reads a value from that have no name to be read by, and
    // containers named blank.
    static QStringList unnamedControls(const QList<QAccessibleInterface*>& nodes) {
        static const QSet<QAccessible::Role> controls = {
            QAccessible::PushButton,  QAccessible::CheckBox,     QAccessible::RadioButton,
            QAccessible::ComboBox,    QAccessible::SpinBox,      QAccessible::Slider,
            QAccessible::ProgressBar, QAccessible::EditableText, QAccessible::List,
            QAccessible::Tree,        QAccessible::MenuItem,     QAccessible::Grouping,
            QAccessible::Window,      QAccessible::Dialog,       QAccessible::PageTab};
        QStringList unnamed;
        for (QAccessibleInterface* node : nodes) {
            if (!controls.contains(node->role()) || node->state().invisible)
                continue;
            // A row of dialog buttons is a grouping too, one that nobody reads by a name.
            if (node->role() == QAccessible::Grouping && node->object() &&
                !node->object()->inherits("QGroupBox"))
                continue;
            if (node->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QStringLiteral("%1 (role %2)")
                               .arg(node->object() ? node->object()->metaObject()->className()
                                                   : "?")
                               .arg(int(node->role()));
        }
        return unnamed;
    }
    static QAccessibleInterface* named(const QList<QAccessibleInterface*>& nodes,
                                       const QString& name) {
        for (QAccessibleInterface* node : nodes)
            if (node->text(QAccessible::Name) == name)
                return node;
        return nullptr;
    }

    // What a screen reader gets of the main window: every control named, each statistic read
    // with its caption, the gauge with a value, menu items without "&" or tabs, and the state
    // text named and announced as it changes.
    void theMainWindowReadsWellToAScreenReader() {
        const QList<QAccessibleInterface*> nodes = readTree(frame());
        EXPECT_ALL_NAMED(nodes);
        QStringList menuTexts;
        for (QAction* menu : frame()->menuBar()->actions())
            for (QAccessibleInterface* node : readTree(menu->menu(), true))
                if (node->role() == QAccessible::MenuItem)
                    menuTexts << node->text(QAccessible::Name);
        QVERIFY(menuTexts.contains(QStringLiteral("Trigger Stop...")));
        QVERIFY(menuTexts.contains(QStringLiteral("Help Topics")));
        for (const QString& text : menuTexts)
            QVERIFY2(!text.contains(QLatin1Char('&')) && !text.contains(QLatin1Char('\t')),
                     qPrintable(text));

        QAccessibleInterface* gauge = named(nodes, QStringLiteral("Buffer usage"));
        QVERIFY(gauge);
        QCOMPARE(gauge->role(), QAccessible::ProgressBar);
        QCOMPARE(gauge->text(QAccessible::Value), QStringLiteral("0 %"));
        QVERIFY(gauge->valueInterface());
        QCOMPARE(gauge->valueInterface()->maximumValue().toInt(), 100);

        // Each value is named by its own caption, and read after it.
        QStringList order;
        for (QAccessibleInterface* node : nodes)
            if (node->role() == QAccessible::StaticText)
                order << node->text(QAccessible::Name);
        for (const char* caption : {"Packets Received", "Packets Filtered",
                                    "Utilization (Kbits/sec)", "Bytes Available", "Bytes Used"}) {
            const QString prefix = QLatin1String(caption) + QStringLiteral(": ");
            const auto value = std::find_if(order.begin(), order.end(), [&](const QString& name) {
                return name.startsWith(prefix) && name.size() > prefix.size();
            });
            QVERIFY2(value != order.end(), caption);
            const qsizetype captionAt = order.indexOf(QLatin1String(caption) + QLatin1Char(':'));
            QVERIFY2(captionAt >= 0 && captionAt < value - order.begin(), caption);
        }

        // The state text is named, Tab reaches it, and its name follows the state (Qt announces
        // each new name). A start trigger on filters none of which is marked keeps the capture
        // waiting for as long as the test looks.
        QWidget* state = control<QWidget>(app->view(), 509);
        QVERIFY(state->focusPolicy() & Qt::TabFocus);
        const auto stateName = [&] {
            return QAccessible::queryAccessibleInterface(state)->text(QAccessible::Name);
        };
        QVERIFY2(stateName().startsWith(QStringLiteral("Capture state: Ready")),
                 qPrintable(stateName()));
        stopApp();
        SetPrefInt(Trigger::kStartName, "FilterTrigger", 1);
        SetPrefInt(Trigger::kStartName, "StartStopCapture", 1);
        startApp();
        state = control<QWidget>(app->view(), 509);
        QCOMPARE(stateName(), QStringLiteral("Capture state: Ready to start capture... Start "
                                             "Trigger is active"));
        choose(cmd::StartStop);
        QVERIFY2(settleUntil([&] { return stateName().contains(QStringLiteral("waiting for")); }),
                 qPrintable(stateName()));
        choose(cmd::StartStop); // Abort Trigger
        QVERIFY(settleUntil([&] { return !app->document()->IsCapturing(); }));
        QVERIFY2(settleUntil([&] { return stateName().contains(QStringLiteral("Ready")); }),
                 qPrintable(stateName()));
        // Why nothing was kept is said until the next start.
        QVERIFY2(stateName().endsWith(QStringLiteral("Ended before the start trigger fired: "
                                                     "nothing kept")),
                 qPrintable(stateName()));
        choose(cmd::StartStop);
        QVERIFY2(settleUntil([&] { return stateName().contains(QStringLiteral("waiting for")); }),
                 qPrintable(stateName()));
        QVERIFY2(!stateName().contains(QStringLiteral("Ended before")), qPrintable(stateName()));
        choose(cmd::StartStop);
        QVERIFY(settleUntil([&] { return !app->document()->IsCapturing(); }));
    }

    // Two dialogs, the adapter list, the Filters window and the help window as a screen reader
    // reads them: every control named, values with their captions, spin boxes with the range
    // their arrows keep to, the colour strip with the colour chosen, windows announced as windows.
    void theDialogsReadWellToAScreenReader() {
        TCaptureOptionsDialog options(frame(), app->view());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        QList<QAccessibleInterface*> nodes = readTree(&options);
        EXPECT_ALL_NAMED(nodes);
        struct Range {
            const char* name;
            int low, high;
        };
        for (const Range& range : {Range{"Stop when files use (megabytes)", 1, 10000},
                                   Range{"Limit each packet to (bytes)", 16, 1518}}) {
            QAccessibleInterface* box = named(nodes, QLatin1String(range.name));
            QVERIFY2(box && box->role() == QAccessible::SpinBox, range.name);
            QVERIFY2(box->valueInterface(), range.name);
            QCOMPARE(box->valueInterface()->minimumValue().toInt(), range.low);
            QCOMPARE(box->valueInterface()->maximumValue().toInt(), range.high);
            auto* spin = qobject_cast<QSpinBox*>(box->object());
            QCOMPARE(box->text(QAccessible::Value), spin->text());
            QVERIFY(box->textInterface()); // its text is read and edited through its field
        }
        options.close();

        Filter filter("Web traffic");
        filter.colour = 4;
        FiltEdit settings(frame(), filter, true);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        nodes = readTree(&settings);
        EXPECT_ALL_NAMED(nodes);
        for (const char* frameName :
             {"Address filter", "Protocol filter", "Offset filter", "Error filter"})
            QVERIFY2(named(nodes, QLatin1String(frameName)) &&
                         named(nodes, QLatin1String(frameName))->role() == QAccessible::Grouping,
                     frameName);
        QAccessibleInterface* colors = named(nodes, QStringLiteral("Filter color"));
        QVERIFY(colors && colors->valueInterface());
        QCOMPARE(colors->valueInterface()->currentValue().toInt(), 4);
        QVERIFY2(colors->text(QAccessible::Value).endsWith(QStringLiteral(", 5 of 16")),
                 qPrintable(colors->text(QAccessible::Value)));
        QTest::keyClick(static_cast<QWidget*>(colors->object()), Qt::Key_Right);
        QCOMPARE(colors->valueInterface()->currentValue().toInt(), 5);
        QVERIFY(colors->text(QAccessible::Value).endsWith(QStringLiteral(", 6 of 16")));
        settings.close();

        TAdapterList adapters;
        adapters.push_back(std::make_unique<TAdapterInfo>());
        TSelectAdapterDialog select(frame(), adapters, -1);
        select.show();
        QVERIFY(QTest::qWaitForWindowExposed(&select));
        EXPECT_ALL_NAMED(readTree(&select));
        QVERIFY(named(readTree(&select), QStringLiteral("Adapters")));
        select.close();

        choose(cmd::Filters);
        QVERIFY(QTest::qWaitForWindowExposed(FiltView::instance()));
        QAccessibleInterface* filters = QAccessible::queryAccessibleInterface(FiltView::instance());
        QCOMPARE(filters->role(), QAccessible::Window);
        QCOMPARE(filters->text(QAccessible::Name), QStringLiteral("Filters"));
        EXPECT_ALL_NAMED(readTree(FiltView::instance()));

        QVERIFY(ShowHelpTopic(frame(), cmd::CaptureBuffer));
        QAccessibleInterface* help = QAccessible::queryAccessibleInterface(helpWindow()->window());
        QCOMPARE(help->role(), QAccessible::Window);
        QCOMPARE(help->text(QAccessible::Name), QStringLiteral("Tracelet Help - Capture Buffer"));
    }

    // Every menu command has its own page, and every page's links lead to pages that exist.
    void everyCommandHasAPageAndEveryLinkLeadsSomewhere() {
        QVERIFY(ShowHelpContents(frame()));
        const QDir folder(QFileInfo(helpWindow()->source().toLocalFile()).absolutePath());
        for (QAction* menu : frame()->menuBar()->actions())
            for (QAction* item : menu->menu()->actions()) {
                if (item->isSeparator())
                    continue;
                const QString page = QString::number(item->data().toInt()) + ".html";
                QVERIFY2(folder.exists(page), qPrintable(item->text() + " " + page));
            }
        const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
        for (const QString& page : folder.entryList({"*.html"})) {
            QFile file(folder.filePath(page));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const auto& match : link.globalMatch(text))
                QVERIFY2(folder.exists(match.captured(1)),
                         qPrintable(page + " -> " + match.captured(1)));
        }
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

    // The desktop takes its time to name the mail handler: the windows do not wait for it.
    void aMenuOpensWhileTheDesktopIsAsked() {
        stopApp();
        const QString answer = QDir::current().absoluteFilePath(QStringLiteral("answer-now"));
        QFile::remove(answer);
        mimeScript = script("slow-mime", "while [ ! -e '" + QFile::encodeName(answer) +
                                             "' ]; do sleep 0.05; done\necho mail-reader.desktop");
        waitForMailAnswer = false;
        startApp();
        waitForMailAnswer = true;
        QVERIFY(app->mailer()->asking());
        QMenu* file = frame()->popup(QStringLiteral("&File"));
        QTest::keyClick(frame(), Qt::Key_F, Qt::AltModifier);
        QVERIFY(settleUntil([&] { return file->isVisible(); }, 2000));
        QVERIFY(app->mailer()->asking()); // still asking: the menu did not wait
        QTest::keyClick(file, Qt::Key_Escape);
        QFile flag(answer);
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        QVERIFY(settleUntil([&] { return !app->mailer()->asking(); }, 10000));
        QVERIFY(app->mailer()->available());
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
        // The stand-in runs detached and leaves its status for the watch: a loaded machine is slow.
        QVERIFY(settleUntil([&] { return !notes->messages().empty(); }, 20000));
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
