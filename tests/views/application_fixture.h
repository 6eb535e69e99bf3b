#pragma once
// The program as the application tests start it: TLApp on the replay adapter over a sample
// trace, a recording notifier in place of the message boxes, stand-ins for the mail commands, and
// helpers to run commands and wait for the replay.

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "capture/replay_driver.h"
#include "headless/sample_trace.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"
#include "views/capture_view.h"
#include "views/tl_app.h"
#include "views/window_test.h"

#include "controls/dialog_runner.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>

#include <ctime>
#include <memory>

struct FirstAdapter : AdapterSelector {
    bool SelectAdapterDialog(void*, const TAdapterList&, int& selection) override {
        ++shown;
        preselected = selection;
        selection = 0;
        return !cancel;
    }
    int shown = 0;
    int preselected = -1; // the selection the last dialog opened with
    bool cancel = false;  // the user cancels the dialog
};

// The trace the tests replay, and its pace: the sample trace at its own pace by default, so that
// a capture started by a click is still running when the test looks (the trace lasts 2.8 s; at
// full speed it may have ended, and with it the capture, before the first look).
inline std::string& replayTrace() {
    static std::string trace;
    return trace;
}
inline std::string& sampleTrace() {
    static std::string trace;
    return trace;
}
inline ReplaySpeed& replaySpeed() {
    static ReplaySpeed speed = ReplaySpeed::Real;
    return speed;
}

inline std::unique_ptr<TAdapterList> replayAdapters(DriverError*) {
    auto list = std::make_unique<TAdapterList>();
    discoverReplayAdapter(0, ReplaySource{replayTrace(), replaySpeed()}, *list);
    return list->empty() ? nullptr : std::move(list);
}

class ApplicationFixture : public QObject {
  protected:
    RecordingNotifier* notes = nullptr; // installed over the application's own notifier
    std::unique_ptr<TLApp> app;
    FirstAdapter chooser;
    QString mailLog;
    QString mailScript;
    QString mimeScript;            // names a mail handler
    bool waitForMailAnswer = true; // startApp waits until the desktop has named its handler
    int quits = 0;                 // how often the program asked its event loop to end
    // The answer to "Discard N unsaved packets?" and the questions asked; other dialogs run.
    QMessageBox::StandardButton discardAnswer = QMessageBox::Discard;
    QStringList discardQuestions;
    QStringList discardButtons; // the last question's buttons

    TSDIDecFrame* frame() { return app->frame(); }
    bool isEnabled(int id) {
        frame()->updateCommands();
        return frame()->action(id)->isEnabled();
    }
    bool isChecked(int id) {
        frame()->updateCommands();
        return frame()->action(id)->isChecked();
    }
    // A small shell script in the test's folder.
    static QString script(const char* name, const QByteArray& body) {
        const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void startApp(bool splash = false) {
        app = std::make_unique<TLApp>();
        app->showSplash = splash;
        app->adapterSource = replayAdapters;
        app->adapterSelector = &chooser;
        app->mailProgram = mailScript;
        app->mailHandlerQuery = mimeScript;
        app->quitProgram = [this] { ++quits; };
        answerDiscardQuestions();
        notes = new RecordingNotifier; // in place of the message boxes
        app->messages = notes;
        QCOMPARE(app->InitInstance(), 0);
        if (waitForMailAnswer)
            QVERIFY(settleUntil([&] { return !app->mailer()->asking(); }, 10000));
        frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame()));
    }
    // Starts the program again replaying `trace` as fast as it can be read.
    void restartReplayingAtFullSpeed(const std::string& trace) {
        stopApp();
        replayTrace() = trace;
        replaySpeed() = ReplaySpeed::Max;
        startApp();
    }
    // Waits until the replay has been played and the capture has ended with it, as it does in
    // the headless command.
    bool replayPlayed() {
        if (!settleUntil([&] { return !app->document()->IsCapturing(); }, 10000))
            return false;
        // The stop reaches the windows through queued calls (the commands the view posts
        // itself): let them run before the test looks at what the windows offer.
        settle(100);
        return app->document()->seenPackets() > 0;
    }
    void answerDiscardQuestions() {
        setDialogRunner([this](QDialog& dialog) -> int {
            if (dialog.objectName() != QStringLiteral("DiscardQuestion"))
                return dialog.exec();
            auto& box = static_cast<QMessageBox&>(dialog);
            discardQuestions << box.text();
            discardButtons.clear();
            for (QAbstractButton* button : box.buttons())
                discardButtons << button->text();
            return discardAnswer;
        });
    }
    // Runs a command as the menu does (when its rule allows it).
    void choose(int id) { frame()->action(id)->trigger(); }

    void writeTraceAndScripts() {
        const QString trace = QDir::current().absoluteFilePath(QStringLiteral("sample.pcap"));
        std::string error;
        QVERIFY(WriteSampleTrace(trace.toStdString(), std::time(nullptr), error));
        sampleTrace() = replayTrace() = trace.toStdString();
        // A stand-in for xdg-email that writes down what it was asked, and one for xdg-mime that
        // names a handler.
        mailLog = QDir::current().absoluteFilePath(QStringLiteral("mail.log"));
        mailScript = script("fake-email", "echo \"$@\" >> '" + mailLog.toUtf8() + "'");
        mimeScript = script("fake-mime", "echo mail-reader.desktop");
    }
    void resetPreferences() {
        replayTrace() = sampleTrace();
        replaySpeed() = ReplaySpeed::Real;
        SetPrefString("Adapter", "AdapterName", "");
        SetPrefInt("Capture", "BufferSize", 2048);
        SetPrefInt("Capture", "FilterMode", 0);
        for (const char* t : {Trigger::kStartName, Trigger::kStopName})
            for (const char* key : {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify"})
                SetPrefInt(t, key, 0);
        QFile::remove(mailLog);
        quits = 0;
        discardAnswer = QMessageBox::Discard;
        discardQuestions.clear();
    }
    void stopApp() {
        setDialogRunner(nullptr);
        if (app && app->view())
            app->view()->setClosing(true);
        app.reset();
        setNotifier(nullptr);
        delete notes;
        notes = nullptr;
    }
};
