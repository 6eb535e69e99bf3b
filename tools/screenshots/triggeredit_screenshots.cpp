// Renders the trigger dialog and the notification dialog off screen into PNG files for the
// README: triggeredit_screenshots <output folder>.

#include "filteredit/filt_list_view.h"
#include "filters/filter_set.h"
#include "protocols/protocol_spec.h"
#include "protocols/taxode.h"
#include "triggeredit/action_edit.h"
#include "triggeredit/time_control.h"
#include "triggeredit/trig_edit.h"
#include "triggeredit/trigger_time.h"
#include "triggers/trigger.h"

#include "screenshot_run.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The type text goes through a stream because EtherProto takes its value by reading one. The
// finished filter is moved into the set, so nothing here may use it afterwards.
void addFilter(FiltDoc& set, const char* name, const char* type, bool stopMark, bool required,
               int colour) {
    auto f = std::make_unique<Filter>(name, &set);
    f->flags.protocolOn = 1;
    f->flags.stopTrigger = stopMark;
    f->flags.exclude = required;
    f->colour = colour;
    auto spec = std::make_unique<EtherProto>(nullptr, 0x03);
    std::istringstream in(type);
    spec->read(in);
    f->setProtocol(std::move(spec));
    set.addFilter(std::move(f));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: triggeredit_screenshots <output folder>\n");
        return 2;
    }
    // Made absolute before the working directory changes below; a relative folder would otherwise
    // end up inside the temporary one.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Settings of a fresh user, never the real one's; a program folder with three sounds.
    QTemporaryDir home;
    // Comes before the QApplication because Qt picks its platform plugin from the environment
    // while that object is constructed.
    useFreshUser(home);
    QApplication app(argc, argv);
    if (!loadTaxodes())
        return 1;
    QDir().mkpath(out);
    // The sound files below have relative names, so this puts them in the temporary folder, which
    // is removed with them when home goes out of scope.
    QDir::setCurrent(home.path());
    // Opening for writing is enough to create an empty file; each temporary QFile closes at the
    // end of its statement.
    for (const char* name : {"Chimes.wav", "Ding.wav", "Trigger.wav"})
        QFile(QString::fromLatin1(name)).open(QIODevice::WriteOnly);

    FiltDoc set;
    addFilter(set, "ARP", "0806", false, false, 3);
    addFilter(set, "IPv6", "86DD", true, false, 5);
    addFilter(set, "IPX", "8137", true, true, 9);
    addFilter(set, "Web traffic", "0800", false, false, 2);
    // Has to run before stopTrigger() is dereferenced below.
    CreateTriggers();
    bool ok = true;
    {
        Trigger stop(*stopTrigger());
        stop.setTimeTrigger(true);
        stop.setFilterTrigger(true);
        stop.setStartStopCapture(true);
        stop.setStopDelay(30);
        stop.setNotify(true);
        stop.setTriggerTime(triggerTimeOf(QDate(2026, 3, 5), QTime(17, 30, 0)));
        TrigEdit dialog(nullptr, stop, trigStopFlag(), &set);
        dialog.filterList()->item(1)->setSelected(true);
        // The &= does not short-circuit, so a failed picture here still lets the next one be
        // tried, and either failure reaches the exit code.
        ok &= saveScreenshot(dialog, out + "/trigger-dialog.png");
    }
    {
        Trigger stop(*stopTrigger());
        stop.message().setEnabled(true);
        stop.message().setText("The capture stopped on an IPv6 frame.\r\nSave the packets now.");
        stop.sound().setEnabled(true);
        stop.sound().setText("Ding.wav");
        ActionEdit dialog(nullptr, stop.message(), stop.sound());
        ok &= saveScreenshot(dialog, out + "/notification-dialog.png");
    }
    // Both blocks have closed by now, so the dialogs and their local triggers are gone before the
    // shared triggers are.
    DestroyTriggers();
    return ok ? 0 : 1;
}
