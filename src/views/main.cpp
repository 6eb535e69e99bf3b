// tracelet: the windowed capture program.

#include "capture/process_capabilities.h"
#include "tracelet_version.h"
#include "views/single_instance.h"
#include "views/tl_app.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    // The program takes no options of its own; these two answer without opening a window, so
    // they work without a desktop too.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tracelet %s\n", TRACELET_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: tracelet [--version | --help]\n"
                    "Starts the Tracelet capture window (see tracelet(1)); the headless command "
                    "is tracelet-capture.\n");
        return 0;
    }
    // Capture rights stay permitted only, never in effect while files are read or windows drawn;
    // before Qt starts any thread, since each thread inherits the sets of its creator.
    keepCaptureRightsPermittedOnly();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvendel"));
    QApplication::setApplicationName(QStringLiteral("Tracelet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/bitmaps/107.png")));
    QApplication::setDesktopFileName(QStringLiteral("tracelet"));

    // A second start brings the first window to the front and ends, saying why it ends.
    SingleInstance instance;
    if (!instance.claim()) {
        std::fprintf(stderr, "tracelet: Tracelet is already running; its window was brought to "
                             "the front.\n");
        return 1;
    }

    try {
        TLApp app;
        if (const int code = app.InitInstance())
            return code;
        QObject::connect(&instance, &SingleInstance::activateRequested, &app, [&app] {
            if (app.frame())
                app.frame()->bringToFront();
        });
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::warning(nullptr, QStringLiteral("Application Error"),
                             QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
