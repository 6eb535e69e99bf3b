// The capture panel over a capture document whose board runs on the fake driver: statistics,
// gauge colours, utilization, state texts and captions, the saving rule and Escape.

#include "capture/capture_board.h"
#include "controls/control_id.h"
#include "controls/dialog_runner.h"
#include "controls/gauge.h"
#include "controls/static_num.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"
#include "views/capture_losses.h"
#include "views/capture_view.h"
#include "views/command_ids.h"
#include "views/window_test.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Bytes = std::vector<uint8_t>;

// A non-IP frame of n bytes (type 0x88B5, local experimental) followed by its check bytes.
Bytes frame(size_t n) {
    Bytes f(n + 4, 0);
    const uint8_t head[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3, 0x88, 0xB5};
    std::copy(head, head + 14, f.begin());
    return f;
}

const QColor kBlue(0, 0, 255), kOrange(255, 128, 0), kRed(255, 0, 0);

} // namespace

class CaptureViewTest : public QObject {
    Q_OBJECT

    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver;
    std::unique_ptr<FiltDoc> filters;
    std::unique_ptr<psCapDoc> doc;
    std::unique_ptr<psCapView> view;

    // Hands one frame to the board as the capture thread would; false when it was not stored.
    bool accept(const Bytes& f, uint64_t stamp = 0) {
        TBoard* board = doc->board();
        const TBoard::Guard guard(*board);
        const uint32_t before = doc->buffer().count();
        board->AcceptFrame(f.data(), f.size(), uint16_t(f.size() - 4),
                           stamp ? stamp : driverStampNow());
        return doc->buffer().count() > before;
    }
    // The document's tick, then the refreshes it posted.
    void tick() {
        doc->Tick();
        settle();
    }
    QString field(int id) { return control<CStaticNum>(view.get(), id)->text(); }
    TGauge* gauge() { return view->findChild<TGauge*>(); }
    QPushButton* button(int id) { return control<QPushButton>(view.get(), id); }
    double usedFraction() {
        const auto& b = doc->buffer();
        return double(b.bytesUsed()) / double(b.bytesUsed() + b.bytesAvailable());
    }

  private slots:
    void init() {
        SetPrefInt("Capture", "BufferSize", 2048);
        SetPrefInt("Capture", "StopWhenFull", 1);
        SetPrefInt("Capture", "SlicingOn", 0);
        for (const char* t : {Trigger::kStartName, Trigger::kStopName})
            for (const char* key : {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify",
                                    "ShowMessage", "PlaySound"})
                SetPrefInt(t, key, 0);
        CreateTriggers();
        driver = std::make_shared<FakeDriver>();
        filters = std::make_unique<FiltDoc>();
        filters->setFilterMode(FiltDoc::kCaptureAll);
        doc = std::make_unique<psCapDoc>(filters.get());
        view = std::make_unique<psCapView>(doc.get());
        doc->setCaptureManager(view.get());
        QVERIFY(doc->AttachBoard(fakeAdapterInfo(driver)));
        view->show();
        // A new start or a clear over unsaved packets asks first: these tests discard them.
        setDialogRunner([](QDialog&) { return int(QMessageBox::Discard); });
        settle();
    }
    void cleanup() {
        setDialogRunner(nullptr);
        view.reset();
        doc.reset();
        filters.reset();
        DestroyTriggers();
    }

    void emptyBufferShowsItsSizeGroupedAndABlueGauge() {
        QCOMPARE(field(503), QStringLiteral("2,097,152"));
        QCOMPARE(field(504), QStringLiteral("0"));
        QCOMPARE(field(501), QStringLiteral("0"));
        QCOMPARE(gauge()->value(), 0);
        QCOMPARE(gauge()->barColor(), kBlue);
    }

    void gaugeTurnsOrangeAbove75AndRedAbove90Percent() {
        SetPrefInt("Capture", "BufferSize", 256);
        view->command(cmd::StartStop);
        QVERIFY(doc->IsCapturing());
        while (usedFraction() < 0.80)
            QVERIFY(accept(frame(1514)));
        tick();
        QVERIFY(gauge()->value() >= 800 && gauge()->value() < 900);
        QCOMPARE(gauge()->barColor(), kOrange);
        while (usedFraction() < 0.95)
            QVERIFY(accept(frame(1514)));
        tick();
        QVERIFY(gauge()->value() >= 950);
        QCOMPARE(gauge()->barColor(), kRed);
        while (accept(frame(60))) {
        }
        tick();
        QCOMPARE(field(503), QStringLiteral("0"));
        QCOMPARE(gauge()->value(), 1000);
        QCOMPARE(gauge()->barColor(), kRed);
        QCOMPARE(field(504), CStaticNum::groupedDecimal(long(doc->buffer().bytesUsed())));
    }

    // While capturing the panel shows the last second's rate, which falls to 0 when the traffic
    // stops; after the stop, the capture's average, at every refresh alike.
    void tenSixtyByteFramesInOneSecondRead5760() {
        int64_t now = 0;
        doc->setClock([&] { return now; });
        view->command(cmd::StartStop);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(accept(frame(60)));
            QVERIFY(accept(frame(60)));
            now += 200000;
            tick();
        }
        QCOMPARE(field(501), QStringLiteral("10"));
        QCOMPARE(field(505), QStringLiteral("5.760"));
        for (int i = 0; i < 6; ++i) {
            now += 200000;
            tick();
        }
        QCOMPARE(field(505), QStringLiteral("0.000"));
        view->command(cmd::StartStop);
        tick();
        QCOMPARE(field(505), QStringLiteral("2.618")); // 10 frames over 2.2 s
        now += 10000000;
        tick();
        view->refreshStatistics(); // as an unrelated refresh would
        QCOMPARE(field(505), QStringLiteral("2.618"));
    }

    void statesShowTheirTextsAndCaptions() {
        // State 1 without a start trigger.
        QCOMPARE(view->stateText(), QStringLiteral("Ready to start capture..."));
        QCOMPARE(view->startCaption(), QStringLiteral("&Start Capture"));
        // State 4, all packets, then with the stop trigger armed and filtering on.
        button(601)->click();
        QCOMPARE(doc->boardState(), int(kBoardCapturing));
        QCOMPARE(view->stateText(), QStringLiteral("Capturing all packets..."));
        QCOMPARE(view->startCaption(), QStringLiteral("&Stop Capture"));
        button(601)->click();
        stopTrigger()->setTimeTrigger(true);
        stopTrigger()->setTriggerTime(CurrentTriggerTime() + 3600);
        stopTrigger()->setStartStopCapture(true);
        filters->stopTriggerChanged();
        filters->setFilterMode(FiltDoc::kCaptureMatching);
        button(601)->click();
        QCOMPARE(view->stateText(),
                 QStringLiteral("Capturing using filters...\nStop Trigger is active"));
        button(601)->click();
        // With a start trigger: state 1 says so, and a start waits for it (state 3).
        startTrigger()->setTimeTrigger(true);
        startTrigger()->setTriggerTime(CurrentTriggerTime() + 3600);
        startTrigger()->setStartStopCapture(true);
        filters->startTriggerChanged();
        settle();
        QCOMPARE(view->stateText(),
                 QStringLiteral("Ready to start capture...\nStart Trigger is active"));
        QCOMPARE(view->startCaption(), QStringLiteral("Start &Trigger"));
        button(601)->click();
        QCOMPARE(doc->boardState(), int(kBoardWaiting));
        QCOMPARE(view->stateText(),
                 QStringLiteral("Capturing and waiting for\nStart Trigger to filter..."));
        QCOMPARE(view->startCaption(), QStringLiteral("Abort &Trigger"));
        // "Abort Trigger" stops the waiting capture.
        button(601)->click();
        QVERIFY(!doc->IsCapturing());
        QCOMPARE(view->startCaption(), QStringLiteral("Start &Trigger"));
    }

    void savingIsOfferedAfterEveryStopAndWithdrawnByClearAndStart_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the user stops") << "user";
        QTest::newRow("the buffer fills") << "full";
        QTest::newRow("the stop trigger fires") << "trigger";
    }
    void savingIsOfferedAfterEveryStopAndWithdrawnByClearAndStart() {
        QFETCH(QString, how);
        if (how == QLatin1String("full"))
            SetPrefInt("Capture", "BufferSize", 256);
        if (how == QLatin1String("trigger")) {
            // The stop trigger's time comes a moment after the start.
            stopTrigger()->setTimeTrigger(true);
            stopTrigger()->setTriggerTime(CurrentTriggerTime() + 1);
            stopTrigger()->setStartStopCapture(true);
            filters->stopTriggerChanged();
        }
        QVERIFY(!view->canSave());
        view->command(cmd::StartStop);
        QVERIFY(!view->canSave());
        if (how == QLatin1String("user")) {
            QVERIFY(accept(frame(60)));
            view->command(cmd::StartStop);
        } else if (how == QLatin1String("full")) {
            while (accept(frame(1514))) {
            }
        } else {
            QVERIFY(accept(frame(60)));
        }
        // The document notices the automatic stop at its tick.
        QVERIFY(settleUntil([&] {
            doc->Tick();
            settle();
            return !doc->IsCapturing();
        }));
        QVERIFY(doc->storedPackets() > 0);
        QVERIFY2(view->canSave(), qPrintable(how));
        view->command(cmd::ClearAll);
        QVERIFY(!view->canSave());
        view->command(cmd::StartStop);
        view->command(cmd::StartStop);
        QVERIFY(view->canSave()); // a user stop, even of an empty capture
        view->command(cmd::StartStop);
        QVERIFY(!view->canSave()); // a new start
        view->command(cmd::StartStop);
    }

    void savePacketsWritesTheChosenFile() {
        view->command(cmd::StartStop);
        QVERIFY(accept(frame(60)));
        view->command(cmd::StartStop);
        tick();
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("saved.pkt"));
        view->chooseSaveFile = [&](QString& chosen) {
            chosen = path;
            return true;
        };
        view->command(cmd::SavePackets);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(QString::fromStdString(doc->path()), path);
    }

    void escapeAndEnterDoNotClosePanel() {
        view->activateWindow();
        QSignalSpy rejected(view.get(), &QDialog::rejected);
        QSignalSpy finished(view.get(), &QDialog::finished);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(view->isVisible());
        QVERIFY(!view->close()); // only when the application marks it closing
        view->setClosing(true);
        QVERIFY(view->close());
    }

    void refreshesArePostedNotRunAtOnce() {
        view->command(cmd::StartStop);
        QVERIFY(accept(frame(60)));
        doc->Tick(); // posts "statistics changed"
        QCOMPARE(field(501), QStringLiteral("0"));
        settle();
        QCOMPARE(field(501), QStringLiteral("1"));
        view->command(cmd::StartStop);
    }

    void lossesShowOnlyWhenSomethingWasLost() {
        view->command(cmd::StartStop);
        tick();
        QVERIFY(view->lossText().isEmpty());
        QVERIFY(!view->stateText().contains(QStringLiteral("lost")));
        view->command(cmd::StartStop);
    }

    void lossesBySystemAndWhileFullShowUntilClearOrANewStart() {
        SetPrefInt("Capture", "BufferSize", 256);
        view->command(cmd::StartStop);
        FakeHandle* handle = driver->last;
        QVERIFY(handle);
        handle->droppedFrames = 0; // the system tells, and has dropped nothing
        tick();
        QVERIFY(view->lossText().isEmpty());

        handle->droppedFrames = 4;
        tick();
        QCOMPARE(view->lossText(), QStringLiteral("4 packets lost"));
        QVERIFY(view->stateText().endsWith(QStringLiteral("\n4 packets lost")));
        QCOMPARE(view->lossToolTip(),
                 QStringLiteral("Dropped by the system: 4\nLost while the buffer was full: 0"));

        // The buffer fills; what comes before the tick stops the capture is lost.
        while (accept(frame(1514))) {
        }
        QVERIFY(!accept(frame(60)));
        tick();
        QVERIFY(!doc->IsCapturing());
        QCOMPARE(view->lossText(), QStringLiteral("6 packets lost"));
        QCOMPARE(view->lossToolTip(),
                 QStringLiteral("Dropped by the system: 4\nLost while the buffer was full: 2"));

        // Clear takes both out of the count, though the system still counts its capture.
        button(603)->click();
        tick();
        QVERIFY(view->lossText().isEmpty());
        QVERIFY(!view->stateText().contains(QStringLiteral("lost")));

        // A new start counts afresh (the system's count starts again with the capture). The
        // stop closed the handle: the new start opens another.
        view->command(cmd::StartStop);
        handle = driver->last;
        QVERIFY(handle);
        handle->droppedFrames = 0;
        tick();
        QVERIFY(view->lossText().isEmpty());
        handle->droppedFrames = 1;
        tick();
        QCOMPARE(view->lossText(), QStringLiteral("1 packet lost"));
        view->command(cmd::StartStop);
    }

    void lossLineCountsBothKindsAndNamesThemInItsToolTip() {
        QCOMPARE(lossLine({}), QString());
        QCOMPARE(lossToolTip({}), QString());
        QCOMPARE(lossLine({1, 0}), QStringLiteral("1 packet lost"));
        const CaptureLosses both{3, 1200};
        QCOMPARE(lossLine(both), QStringLiteral("1,203 packets lost"));
        QCOMPARE(lossToolTip(both),
                 QStringLiteral("Dropped by the system: 3\nLost while the buffer was full: 1,200"));
        QCOMPARE(lossLine({0, 0, 1}), QStringLiteral("1 packet not stored"));
        QCOMPARE(lossLine({0, 0, 4096}), QStringLiteral("4,096 packets not stored"));
        const CaptureLosses all{3, 1200, 4096};
        QCOMPARE(lossLine(all), QStringLiteral("1,203 packets lost, 4,096 not stored"));
        QCOMPARE(lossLine({0, 0, 0, 1}), QStringLiteral("1 packet discarded"));
        QCOMPARE(lossLine({0, 0, 2, 5000}),
                 QStringLiteral("2 packets not stored, 5,000 discarded"));
        QCOMPARE(lossLine({1, 0, 0, 7}), QStringLiteral("1 packet lost, 7 discarded"));
        QCOMPARE(lossLine({0, 0, 0, 0, 2500}), QStringLiteral("2,500 packets overwritten"));
        QCOMPARE(lossLine({4, 0, 0, 0, 1}), QStringLiteral("4 packets lost, 1 overwritten"));
        QVERIFY(lossToolTip({0, 0, 0, 0, 1})
                    .endsWith(QStringLiteral(
                        "Overwritten by newer packets (the buffer keeps the newest): 1")));
        QCOMPARE(lossToolTip(all),
                 QStringLiteral("Dropped by the system: 3\nLost while the buffer was full: 1,200\n"
                                "Not stored (the files reached \"MaxFileSize\", or a store "
                                "failed): 4,096"));
    }

    // Continuous capture that discards its full buffers: the panel counts the whole run and says
    // how many packets went with the discarded buffers.
    void discardingShowsTheRunsTotalAndTheDiscardedPackets() {
        SetPrefInt("Capture", "BufferSize", 256);
        SetPrefInt("Capture", "StopWhenFull", 0);
        SetPrefInt("Capture", "DiscardWhenFull", 1);
        view->command(cmd::StartStop);
        int first = 0;
        while (accept(frame(1514)))
            ++first;
        tick();
        QVERIFY(doc->IsCapturing());
        for (int i = 0; i < 3; ++i)
            QVERIFY(accept(frame(1514)));
        tick();
        // The frame that found the buffer full was held for the emptied one (no capture thread
        // offers it again here); the three since are in it.
        QCOMPARE(field(502), CStaticNum::groupedDecimal(first + 3));
        QCOMPARE(field(501), CStaticNum::groupedDecimal(first + 3));
        QCOMPARE(field(504), CStaticNum::groupedDecimal(3 * (16 + 1518)));
        QCOMPARE(view->lossText(),
                 CStaticNum::groupedDecimal(first) + QStringLiteral(" packets discarded"));
        QVERIFY(view->stateText().endsWith(view->lossText()));
        view->command(cmd::StartStop);
    }

    // Continuous capture that may store no more (the files are at "MaxFileSize") discards its
    // full buffers: the panel says how many packets did not reach the disk.
    void packetsOfDiscardedFullBuffersShowAsNotStored() {
        SetPrefInt("Capture", "BufferSize", 256);
        SetPrefInt("Capture", "StopWhenFull", 0);
        SetPrefInt("Capture", "DiscardWhenFull", 0);
        SetPrefInt("Capture", "MaxFileSize", 0);
        view->command(cmd::StartStop);
        int stored = 0;
        while (accept(frame(1514)))
            ++stored;
        tick();
        QVERIFY(doc->IsCapturing());
        QCOMPARE(view->lossText(),
                 CStaticNum::groupedDecimal(stored) + QStringLiteral(" packets not stored"));
        QVERIFY(view->stateText().endsWith(view->lossText()));
        view->command(cmd::StartStop);
    }
};

TRACELET_WINDOW_TEST_MAIN(CaptureViewTest)
#include "tst_capture_view.moc"
