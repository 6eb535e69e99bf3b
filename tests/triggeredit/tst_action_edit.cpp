// The notification dialog: the sound list and its first choice, previews, OK and Cancel, and a
// message of several lines on its way to the trigger's message box.

#include "support/dialog_script.h"
#include "support/qt_test_main.h"
#include "testing/recording_notifier.h"
#include "triggeredit/action_edit.h"
#include "triggers/trigger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

void makeFiles(const QStringList& names) {
    for (const QString& name : names) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
}

QAbstractButton* button(ActionEdit& d, int id) {
    return static_cast<QAbstractButton*>(d.control(id));
}

} // namespace

class ActionEditTest : public QObject {
    Q_OBJECT

    ActionMessage message;
    ActionSound sound;
    std::unique_ptr<ActionEdit> dialog;

    ActionEdit& open() {
        dialog = std::make_unique<ActionEdit>(nullptr, message, sound);
        dialog->show();
        return *dialog;
    }

  private slots:
    void init() {
        // Every case starts in a program directory without sounds.
        QDir here = QDir::current();
        for (const QString& name : here.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(here.filePath(name)).isDir() ? QDir(name).removeRecursively()
                                                   : here.remove(name);
        message = ActionMessage();
        sound = ActionSound();
    }
    void cleanup() { dialog.reset(); }

    // The first choice of the list for a stored name and the files of the program directory.
    void firstChoice_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        const QStringList three = {"Chimes.wav", "Ding.wav", "Trigger.wav"};
        QTest::newRow("the stored file") << three << "Ding.wav"
                                         << "Ding.wav";
        QTest::newRow("stored name in another case") << three << "ding.WAV"
                                                     << "Ding.wav";
        QTest::newRow("a stored file no longer there") << three << "Gone.wav"
                                                       << "Trigger.wav";
        QTest::newRow("nothing stored yet") << three << ""
                                            << "Trigger.wav";
        QTest::newRow("neither there: the first file")
            << QStringList({"Chimes.wav", "Ding.wav"}) << "Gone.wav"
            << "Chimes.wav";
        QTest::newRow("a prefix of a name") << three << "trig"
                                            << "Trigger.wav";
        QTest::newRow("the stored file before a longer name")
            << QStringList({"Ding.wav", "Ding.wav.old.wav"}) << "Ding.wav"
            << "Ding.wav";
        QTest::newRow("other files are not offered")
            << QStringList({"Ding.wav", "Trigger.wav.txt", "notes.txt"}) << "Trigger.wav"
            << "Ding.wav";
    }
    void firstChoice() {
        QFETCH(QStringList, files);
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        makeFiles(files);
        QDir().mkdir(QStringLiteral("Folder.wav")); // not an ordinary file
        sound.setText(stored.toStdString());
        ActionEdit& d = open();
        QStringList listed;
        for (int i = 0; i < d.soundList()->count(); ++i)
            listed << d.soundList()->itemText(i);
        QCOMPARE(listed, files.filter(QRegularExpression(QStringLiteral("\\.wav$"))));
        QCOMPARE(d.soundList()->currentText(), chosen);
    }

    // Disabled, the list is still filled and chosen; ticking "Sound" offers the same choice.
    void disabledSoundStillChosen() {
        makeFiles({"Ding.wav", "Trigger.wav"});
        sound.setText("Ding.wav");
        ActionEdit& d = open();
        QVERIFY(!d.soundList()->isEnabled());
        QCOMPARE(d.soundList()->currentText(), QStringLiteral("Ding.wav"));
        QVERIFY(!d.messageEdit()->isEnabled());
        QTest::mouseClick(button(d, 107), Qt::LeftButton);
        QVERIFY(d.soundList()->isEnabled());
        QTest::mouseClick(button(d, 101), Qt::LeftButton);
        QVERIFY(d.messageEdit()->isEnabled());
        QTest::mouseClick(button(d, 1), Qt::LeftButton);
        QCOMPARE(d.result(), ActionEdit::kOk);
        QVERIFY(sound.enabled() && message.enabled());
        QCOMPARE(sound.text(), std::string("Ding.wav"));
    }

    // A choice the user makes is played at once, cutting short a sound still playing; the first
    // choice of the set-up is not played.
    void choicesArePreviewed() {
        makeFiles({"Chimes.wav", "Ding.wav", "Trigger.wav"});
        RecordingNotifier recorder;
        sound.setEnabled(true);
        ActionEdit& d = open();
        QVERIFY(recorder.sounds().empty());
        d.soundList()->setFocus();
        QTest::keyClick(d.soundList(), Qt::Key_Up);
        QCOMPARE(d.soundList()->currentText(), QStringLiteral("Ding.wav"));
        QCOMPARE(recorder.calls(), std::vector<std::string>{"sound (stopping others):Ding.wav"});
    }

    // Cancel after changing both parts leaves both actions as they were.
    void cancelLeavesBothActions() {
        makeFiles({"Ding.wav", "Trigger.wav"});
        sound.setEnabled(true);
        sound.setText("Ding.wav");
        message.setText("kept");
        ActionEdit& d = open();
        QTest::mouseClick(button(d, 107), Qt::LeftButton);
        d.soundList()->setCurrentIndex(1);
        QTest::mouseClick(button(d, 101), Qt::LeftButton);
        d.messageEdit()->setPlainText(QStringLiteral("changed"));
        QTest::mouseClick(button(d, 2), Qt::LeftButton);
        QCOMPARE(d.result(), ActionEdit::kCancel);
        QVERIFY(sound.enabled() && !message.enabled());
        QCOMPARE(sound.text(), std::string("Ding.wav"));
        QCOMPARE(message.text(), std::string("kept"));
    }

    // With no sound file at all, OK keeps the name the trigger had.
    void emptyListKeepsTheName() {
        sound.setText("Elsewhere.wav");
        ActionEdit& d = open();
        QCOMPARE(d.soundList()->count(), 0);
        QCOMPARE(d.soundList()->currentIndex(), -1);
        QTest::mouseClick(button(d, 107), Qt::LeftButton);
        QTest::mouseClick(button(d, 1), Qt::LeftButton);
        QCOMPARE(sound.text(), std::string("Elsewhere.wav"));
        QVERIFY(sound.enabled());
    }

    // A message typed on several lines keeps its line breaks, in the store and in the box.
    void multiLineMessageKept() {
        message.setEnabled(true);
        ActionEdit& d = open();
        d.messageEdit()->setFocus();
        QTest::keyClicks(d.messageEdit(), "Stop seen");
        QTest::keyClick(d.messageEdit(), Qt::Key_Return);
        QTest::keyClicks(d.messageEdit(), "on the lab network");
        QCOMPARE(d.isVisible(), true); // Enter made a new line and did not close the dialog
        QTest::mouseClick(button(d, 1), Qt::LeftButton);
        QCOMPARE(message.text(), std::string("Stop seen\r\non the lab network"));

        ActionEdit& again = open();
        QCOMPARE(again.messageEdit()->toPlainText(),
                 QStringLiteral("Stop seen\non the lab network"));
        again.reject();

        Trigger trigger;
        trigger.setNotify(true);
        trigger.message() = message;
        RecordingNotifier notes;
        trigger.FireActions();
        QCOMPARE(notes.calls(),
                 std::vector<std::string>{"message:Trigger:Stop seen\r\non the lab network"});
    }

    // OK keeps 259 characters of the message, never half a line break.
    void longMessageIsCut() {
        ActionEdit& d = open();
        d.messageEdit()->setPlainText(QString(258, QLatin1Char('a')) + QStringLiteral("\nb"));
        QTest::mouseClick(button(d, 1), Qt::LeftButton);
        QCOMPARE(message.text(), std::string(258, 'a'));
        ActionEdit& again = open();
        again.messageEdit()->setPlainText(QString(300, QLatin1Char('z')));
        QTest::mouseClick(button(again, 1), Qt::LeftButton);
        QCOMPARE(message.text().size(), size_t(ActionEdit::kMaxMessage));
    }
};

TRACELET_WINDOW_TEST_MAIN(ActionEditTest)
#include "tst_action_edit.moc"
