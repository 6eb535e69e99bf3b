// Renders the main window and each dialog into PNG files for the README:
//   tracelet-screenshots <output folder>
// It runs the program's own windows on the generated sample trace (replay adapter, no capture
// rights needed) with private settings and program folders. Under X (Xvfb) the main window is
// taken from the screen; elsewhere every picture is the widget's own rendering.

#include "capture/adapter_info.h"
#include "capture/replay_driver.h"
#include "controls/dialog_runner.h"
#include "controls/help_viewer.h"
#include "headless/sample_trace.h"
#include "session/capture_settings.h"
#include "testing/fake_driver.h"
#include "triggers/trigger.h"
#include "views/about_dialog.h"
#include "views/capture_options_dialog.h"
#include "views/capture_view.h"
#include "views/command_ids.h"
#include "views/select_adapter_dialog.h"
#include "views/tl_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>

#include <cstdio>
#include <ctime>

namespace {

QString g_out;

void settle(int ms = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool save(const QPixmap& picture, const char* name) {
    const QString path = g_out + QLatin1Char('/') + QString::fromLatin1(name);
    if (!picture.save(path)) {
        std::fprintf(stderr, "tracelet-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window as the screen shows it when there is a real (X) screen, else its own rendering.
QPixmap shoot(QWidget* window) {
    window->raise();
    settle();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = window->frameGeometry();
        return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    return window->grab();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tracelet-screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir scratch;
    for (const char* sub : {"config", "cache", "home", "runtime"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path() + QStringLiteral("/runtime")));
    qputenv("TRACELET_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/home")));

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvendel"));
    QApplication::setApplicationName(QStringLiteral("Tracelet"));
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);

    const std::string trace = (scratch.path() + QStringLiteral("/sample.pcap")).toStdString();
    std::string error;
    if (!WriteSampleTrace(trace, std::time(nullptr), error)) {
        std::fprintf(stderr, "tracelet-screenshots: %s\n", error.c_str());
        return 1;
    }

    bool ok = true;
    {
        TLApp app;
        app.showSplash = false;
        app.adapterSource = [trace](DriverError*) {
            auto list = std::make_unique<TAdapterList>();
            discoverReplayAdapter(0, ReplaySource{trace, ReplaySpeed::Max}, *list);
            return list->empty() ? nullptr : std::move(list);
        };
        // The replay is the adapter the program opens at once.
        struct FirstAdapter : AdapterSelector {
            bool SelectAdapterDialog(void*, const TAdapterList&, int& selection) override {
                selection = 0;
                return true;
            }
        } first;
        app.adapterSelector = &first;
        if (app.InitInstance() != 0)
            return 1;
        // A new start over unsaved packets asks first; here the answer is Discard.
        setDialogRunner([](QDialog& dialog) -> int {
            return dialog.objectName() == QStringLiteral("DiscardQuestion") ? QMessageBox::Discard
                                                                            : dialog.exec();
        });
        TSDIDecFrame* frame = app.frame();
        frame->move(40, 40);
        settle(500);
        ok &= save(shoot(frame), "main-window.png");

        frame->client()->command(cmd::StartStop);
        settle(1500);
        ok &= save(shoot(frame), "main-window-capturing.png");
        frame->client()->command(cmd::StartStop);
        settle(500);

        QMenu* capture = frame->popup(QStringLiteral("&Capture"));
        frame->updateCommands();
        capture->popup(frame->mapToGlobal(QPoint(60, frame->menuBar()->height())));
        settle();
        ok &= save(capture->grab(), "menu-capture.png");
        capture->hide();

        // The dialog shows the fourth choice, "Overwrite oldest packets", chosen.
        CaptureSettings overwriting = CaptureSettings::Load();
        overwriting.setFullBufferPolicy(FullBufferPolicy::Overwrite);
        overwriting.Store();
        TCaptureOptionsDialog options(frame);
        options.show();
        ok &= save(shoot(&options), "capture-buffer-options.png");
        options.hide();

        // A machine with two cards and the replayed sample trace.
        auto driver = std::make_shared<FakeDriver>();
        FakeTable table;
        FakeAdapter wired;
        wired.speed = 10000000; // 1 Gbit/s
        wired.address = {0x3c, 0x52, 0x82, 0x1b, 0xc3, 0x0f};
        FakeAdapter wireless;
        wireless.speed = 1440000;
        wireless.address = {0x7c, 0x2a, 0x31, 0x05, 0x9e, 0x44};
        driver->adapters["enp3s0"] = wired;
        driver->adapters["wlp2s0"] = wireless;
        table.entries = {
            {"enp3s0", {std::string("enp3s0"), std::string("enp3s0 (Intel Corporation e1000e)")}},
            {"wlp2s0", {std::string("wlp2s0"), std::string("wlp2s0 (Intel Corporation iwlwifi)")}}};
        TAdapterList machine;
        for (const char* key : {"enp3s0", "wlp2s0"})
            machine.push_back(std::make_unique<TAdapterInfo>(key, table, driver));
        discoverReplayAdapter(0, ReplaySource{trace, ReplaySpeed::Max}, machine);
        TSelectAdapterDialog adapters(frame, machine, 0);
        adapters.show();
        ok &= save(shoot(&adapters), "select-adapter.png");
        adapters.hide();

        TAboutDialog about(frame);
        about.show();
        ok &= save(shoot(&about), "about.png");
        about.hide();

        // The question before unsaved packets go: Clear All Packets after a capture. The
        // question is shown, taken and answered Cancel, so the packets stay.
        if (!app.document()->IsCapturing())
            frame->client()->command(cmd::StartStop);
        const auto captured = [&] {
            return !app.document()->IsCapturing() && app.document()->storedPackets() > 0;
        };
        for (int wait = 0; wait < 100 && !captured(); ++wait)
            settle(50);
        bool asked = false;
        setDialogRunner([&](QDialog& dialog) -> int {
            if (dialog.objectName() != QStringLiteral("DiscardQuestion"))
                return dialog.exec();
            asked = true;
            dialog.show();
            ok &= save(shoot(&dialog), "discard-question.png");
            dialog.hide();
            return QMessageBox::Cancel;
        });
        frame->client()->command(cmd::ClearAll);
        if (!asked) {
            std::fprintf(stderr, "tracelet-screenshots: Clear All Packets did not ask\n");
            ok = false;
        }

        // A trigger's message box with the count of the notifications that came while it was
        // open.
        Trigger stop;
        stop.setNotify(true);
        stop.message().setEnabled(true);
        stop.message().setText("The capture stopped on an IPv6 frame.\r\nSave the packets now.");
        setDialogRunner([&](QDialog& dialog) -> int {
            stop.FireActions();
            stop.FireActions();
            dialog.show();
            ok &= save(shoot(&dialog), "notification-count.png");
            dialog.hide();
            return QMessageBox::Ok;
        });
        stop.FireActions();
        setDialogRunner(nullptr);

        ShowHelpContents(frame);
        if (QTextBrowser* help = helpWindow())
            ok &= save(shoot(help), "help.png");
        QuitHelp();
        app.view()->setClosing(true);
    }
    return ok ? 0 : 1;
}
