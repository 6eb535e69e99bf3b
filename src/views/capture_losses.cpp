#include "views/capture_losses.h"

#include "controls/static_num.h"
#include "session/capture_document.h"

CaptureLosses readCaptureLosses(const psCapDoc& document, uint64_t dropsAtClear) {
    const uint64_t drops = document.kernelDrops();
    return {drops > dropsAtClear ? drops - dropsAtClear : 0, document.lostWhileFull()};
}

QString lossLine(const CaptureLosses& losses) {
    if (losses.total() == 0)
        return QString();
    const QString n = CStaticNum::groupedDecimal(long(losses.total()));
    return losses.total() == 1 ? QStringLiteral("1 packet lost")
                               : n + QStringLiteral(" packets lost");
}

QString lossToolTip(const CaptureLosses& losses) {
    if (losses.total() == 0)
        return QString();
    return QStringLiteral("Dropped by the system: %1\nLost while the buffer was full: %2")
        .arg(CStaticNum::groupedDecimal(long(losses.bySystem)),
             CStaticNum::groupedDecimal(long(losses.whileFull)));
}
