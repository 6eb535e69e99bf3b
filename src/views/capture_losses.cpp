#include "views/capture_losses.h"

#include "controls/static_num.h"
#include "session/capture_document.h"

CaptureLosses readCaptureLosses(const psCapDoc& document, uint64_t dropsAtClear) {
    const uint64_t drops = document.kernelDrops();
    return {drops > dropsAtClear ? drops - dropsAtClear : 0, document.lostWhileFull(),
            document.unstoredPackets()};
}

QString lossLine(const CaptureLosses& losses) {
    const QString notStored = CStaticNum::groupedDecimal(long(losses.notStored));
    if (losses.total() == 0) {
        if (losses.notStored == 0)
            return QString();
        return losses.notStored == 1 ? QStringLiteral("1 packet not stored")
                                     : notStored + QStringLiteral(" packets not stored");
    }
    const QString n = CStaticNum::groupedDecimal(long(losses.total()));
    QString line =
        losses.total() == 1 ? QStringLiteral("1 packet lost") : n + QStringLiteral(" packets lost");
    if (losses.notStored != 0)
        line += QStringLiteral(", ") + notStored + QStringLiteral(" not stored");
    return line;
}

QString lossToolTip(const CaptureLosses& losses) {
    if (losses.total() == 0 && losses.notStored == 0)
        return QString();
    QString tip = QStringLiteral("Dropped by the system: %1\nLost while the buffer was full: %2")
                      .arg(CStaticNum::groupedDecimal(long(losses.bySystem)),
                           CStaticNum::groupedDecimal(long(losses.whileFull)));
    if (losses.notStored != 0)
        tip += QStringLiteral("\nNot stored (the files reached \"MaxFileSize\", or a store "
                              "failed): %1")
                   .arg(CStaticNum::groupedDecimal(long(losses.notStored)));
    return tip;
}
