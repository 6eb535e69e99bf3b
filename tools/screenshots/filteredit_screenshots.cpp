// Renders the filters window, the filter settings dialog and the protocol sheet off screen into
// PNG files for the README: filteredit_screenshots <output folder>.

#include "filteredit/filt_edit.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/filt_view.h"
#include "filteredit/protocol_sheet.h"
#include "filters/filter_set.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "protocols/taxode.h"

#include "screenshot_run.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Builds a spec from literal text by running it through the spec's own read(). The outcome isn't
// looked at here, so the text has to be in the form that type reads.
template <typename Spec> std::unique_ptr<Spec> parsed(uint8_t mask, const char* text) {
    auto spec = std::make_unique<Spec>(nullptr, mask);
    std::istringstream in(text);
    spec->read(in);
    return spec;
}

// The protocol named ICMP (what a Ping filter picks), deep enough to show the tree opened.
TaxodeId findProtocol(const TaxodeNode* node, const char* wanted) {
    // Depth first: a node, then everything below it, then its next sibling. A null node skips the
    // loop and gives 0, which ends the recursion below a leaf.
    for (; node; node = node->nextSibling) {
        std::string name;
        if (taxodeName(node->id, name) && name == wanted)
            return node->id;
        // 0 means nothing was found in this branch, so the search moves on to the next sibling.
        if (const TaxodeId below = findProtocol(node->firstChild, wanted))
            return below;
    }
    return 0;
}

// Walks the taxode tree, so main() calls loadTaxodes() first. Without an ICMP node it falls back
// to id 1.
TaxodeId deepProtocol() {
    const TaxodeId icmp = findProtocol(taxodeRoot(), "ICMP");
    return icmp ? icmp : 1;
}

// The order of the filters matters: main() takes Ping as filter(0) and Web server as filter(1),
// and selects list item 4.
void addSamples(FiltDoc& set) {
    auto ping = std::make_unique<Filter>("Ping", &set);
    ping->flags.enabled = 1;
    ping->flags.protocolOn = 1;
    ping->colour = 4;
    ping->setProtocol(std::make_unique<TaxodeProto>(TaxodeProto::fromId(deepProtocol())));
    // The local pointer is empty after the move, so every field is set before it.
    set.addFilter(std::move(ping));

    auto web = std::make_unique<Filter>("Web server", &set);
    web->flags.enabled = 1;
    web->flags.addressOn = web->flags.oneToTwo = web->flags.twoToOne = 1;
    web->flags.protocolOn = 1;
    web->colour = 2;
    web->setAddress1(parsed<IPAddr>(0x0F, "192.216.124.1"));
    web->setProtocol(parsed<EtherProto>(0x03, "0800"));
    set.addFilter(std::move(web));

    auto ttl = std::make_unique<Filter>("Short TTL", &set);
    ttl->flags.offsetOn = 1;
    ttl->flags.exclude = 1;
    ttl->flags.enabled = 1;
    ttl->colour = 9;
    OFilter row;
    row.name = "TTL";
    row.offset = 22;
    row.value = 1;
    row.flags = OFilter::kActive;
    // Stores a copy; later changes to row would not reach the filter.
    ttl->offsets.push_back(row);
    set.addFilter(std::move(ttl));

    auto errors = std::make_unique<Filter>("Damaged frames", &set);
    errors->flags.errorOn = errors->flags.crcAlign = errors->flags.runtOversize = 1;
    errors->colour = 1;
    set.addFilter(std::move(errors));

    auto all = std::make_unique<Filter>("AppleTalk zone", &set);
    all->flags.addressOn = all->flags.oneToTwo = 1;
    all->flags.protocolOn = all->flags.offsetOn = all->flags.errorOn = 1;
    all->setAddress1(parsed<ATAddr>(0x03, "1000.255"));
    set.addFilter(std::move(all));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: filteredit_screenshots <output folder>\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Settings of a fresh user, never the real one's.
    QTemporaryDir home;
    // Runs before QApplication is constructed; home is declared first too, so its folder is
    // removed only after the application is gone.
    useFreshUser(home);
    QApplication app(argc, argv);
    if (!loadTaxodes())
        return 1;
    QDir().mkpath(out);

    // Declared outside the blocks below so that it outlives the view that refers to it.
    FiltDoc set;
    addSamples(set);
    set.setFilterMode(FiltDoc::kCaptureMatching);
    // &= evaluates its right side even when ok is already false, so one failed picture doesn't
    // stop the others; it only turns the exit code to 1.
    bool ok = true;
    {
        FiltView view(set);
        // Multiplies before dividing, since 5 / 4 alone is 1 in integers: a width of 800 becomes
        // 1000.
        view.resize(view.width() * 5 / 4, view.height());
        view.list()->item(4)->setSelected(true);
        view.refresh();
        ok &= saveScreenshot(view, out + "/filters-window.png");
    }
    {
        // The dialog gets a copy, not the filter held in the set.
        Filter web(*set.filter(1));
        FiltEdit dialog(nullptr, web, true);
        ok &= saveScreenshot(dialog, out + "/filter-settings.png");
    }
    {
        Filter ping(*set.filter(0));
        TProtocolEditPropertySheet sheet(nullptr, ping, true);
        ok &= saveScreenshot(sheet, out + "/protocol-sheet.png");
    }
    return ok ? 0 : 1;
}
