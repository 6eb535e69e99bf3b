#include "views/capture_losses.h"

#include "capture/capture_board.h"
#include "controls/static_num.h"
#include "session/capture_document.h"

bool readCaptureLosses(psCapDoc& document, CaptureLosses& losses) {
    TBoard* board = document.board();
    if (!board)
        return false;
    uint64_t received = 0, dropped = 0;
    // The system's drops are known only while the capture is open; frames lost while the buffer
    // was full come with the document's own loss counters once it keeps them.
    if (!board->isCapturing() || !board->driverStatistics(received, dropped))
        return false;
    losses.bySystem = dropped;
    return true;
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
