/*
 * Turns the capture statistics into the two texts that report lost packets. lossesOf copies the
 * counters into a CaptureLosses, from which lossLine makes the short line and lossToolTip the
 * detailed one. Both come out empty when all the counters are zero.
 */
#include "views/capture_losses.h"

#include "controls/static_num.h"
#include "session/capture_statistics.h"

#include <QStringList>

namespace {

QString count(uint64_t n) {
    return CStaticNum::groupedDecimal(long(n));
}

} // namespace

CaptureLosses lossesOf(const CaptureStatistics& figures) {
    // Filled by position: the order must match the fields of CaptureLosses, and as all are
    // uint64_t a swap would still compile.
    return {figures.kernelDrops, figures.lostWhileFull, figures.notStored, figures.discarded,
            figures.overwritten};
}

QString lossLine(const CaptureLosses& losses) {
    QStringList parts;
    auto add = [&](uint64_t n, const char* what) {
        if (n == 0)
            return;
        // The first part says what is counted: "1 packet lost", "3 packets discarded".
        if (parts.isEmpty())
            parts << (n == 1 ? QStringLiteral("1 packet ")
                             : count(n) + QStringLiteral(" packets ")) +
                         QString::fromLatin1(what);
        else
            parts << count(n) + QLatin1Char(' ') + QString::fromLatin1(what);
    };
    // The order of these calls decides which part names the packets: 3 lost and 5 discarded give
    // "3 packets lost, 5 discarded", while 1 discarded alone gives "1 packet discarded".
    add(losses.total(), "lost");
    add(losses.notStored, "not stored");
    add(losses.discarded, "discarded");
    add(losses.overwritten, "overwritten");
    return parts.join(QStringLiteral(", "));
}

QString lossToolTip(const CaptureLosses& losses) {
    if (losses.total() == 0 && losses.notStored == 0 && losses.discarded == 0 &&
        losses.overwritten == 0)
        return QString();
    // These two lines appear once any counter is set, even at 0; the later ones only when their
    // own counter is not zero.
    QString tip = QStringLiteral("Dropped by the system: %1\nLost while the buffer was full: %2")
                      .arg(count(losses.bySystem), count(losses.whileFull));
    if (losses.notStored != 0)
        tip += QStringLiteral("\nNot stored (the files reached \"MaxFileSize\", or a store "
                              "failed): %1")
                   .arg(count(losses.notStored));
    if (losses.discarded != 0)
        tip += QStringLiteral("\nDiscarded with full buffers (continuous capture that discards): "
                              "%1")
                   .arg(count(losses.discarded));
    if (losses.overwritten != 0)
        tip += QStringLiteral("\nOverwritten by newer packets (the buffer keeps the newest): %1")
                   .arg(count(losses.overwritten));
    return tip;
}
