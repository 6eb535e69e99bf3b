// End to end: the stop trigger set up through its dialog (a filter checked in the dialog's list,
// "Stop capture" and a message), then a capture replayed from a pcap file through the capture
// document and its capture thread, which stops on that filter's frame.

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "capture/replay_driver.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/window_fixture.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "platform/preferences.h"
#include "session/capture_document.h"
#include "storage/packet_record.h"
#include "support/dialog_script.h"
#include "support/packet_file_reader.h"
#include "support/qt_test_main.h"
#include "testing/recording_notifier.h"
#include "triggeredit/action_edit.h"
#include "triggeredit/edit_trigger.h"
#include "triggeredit/trig_edit.h"
#include "triggers/trigger.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// The trace: the Ethernet type of each frame; frame i carries i at byte 14.
constexpr uint16_t kTrace[] = {0x0800, 0x0806, 0x0800, 0x86DD, 0x0800, 0x0806, 0x86DD, 0x0800};
constexpr int kFirstIpv6 = 3;

void put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

// A pcap file (microsecond stamps, Ethernet) of the trace, 60-byte frames a millisecond apart.
void writeTrace(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    put32(out, 0xA1B2C3D4);
    out.write("\x02\x00\x04\x00", 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 65535);
    put32(out, 1);
    for (size_t i = 0; i < std::size(kTrace); ++i) {
        put32(out, 1700000000);
        put32(out, uint32_t(i * 1000));
        put32(out, 60);
        put32(out, 60);
        uint8_t frame[60] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3};
        frame[12] = uint8_t(kTrace[i] >> 8);
        frame[13] = uint8_t(kTrace[i]);
        frame[14] = uint8_t(i);
        out.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
}

// A filter-file record of an unchecked protocol filter on one Ethernet type.
std::string filterRecord(const char* name, uint16_t type) {
    char line[160];
    std::snprintf(line, sizeof line, "%s\t0\t4000\tP(1 %04x/c0)\r\n;\r\n", name, unsigned(type));
    return line;
}

QAbstractButton* button(QWidget* control) {
    return static_cast<QAbstractButton*>(control);
}

} // namespace

class TriggerEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void stopTriggerSetInTheDialogStopsTheReplayOnItsFilter() {
        SetPrefInt("Capture", "BufferSize", 64);
        SetPrefInt("Capture", "StopWhenFull", 1);
        SetPrefInt("Capture", "SlicingOn", 0);
        for (const char* key : {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify",
                                "ShowMessage", "PlaySound"})
            SetPrefInt(Trigger::kStopName, key, 0);
        CreateTriggers();
        RecordingNotifier notes;

        // As start-up does: the filter file, the capture document, then the adapter.
        std::ofstream("TL.flt", std::ios::binary)
            << filterRecord("ARP", 0x0806) << filterRecord("IPv6", 0x86DD);
        auto filters = std::make_unique<FiltDoc>();
        QVERIFY(filters->open("TL.flt"));
        filters->setFilterMode(FiltDoc::kCaptureAll);
        writeTrace("trace.pcap");
        auto doc = std::make_unique<psCapDoc>(filters.get());
        doc->setRememberAdapter(false);
        TAdapterList adapters;
        discoverReplayAdapter(0, ReplaySource{"trace.pcap", ReplaySpeed::Max}, adapters);
        QCOMPARE(adapters.size(), size_t(1));
        QVERIFY(doc->AttachBoard(*adapters[0]));

        // Trigger Stop: "Filters:" with IPv6 checked in the list, "Stop capture", and a message.
        QStringList rows;
        DialogScript script;
        script
            .then([&](QDialog& d) {
                auto& t = static_cast<TrigEdit&>(d);
                QTest::mouseClick(button(t.control(108)), Qt::LeftButton);
                rows = rowTexts(*t.filterList());
                clickCheckBox(*t.filterList(), int(rows.indexOf("IPv6")));
                QTest::mouseClick(button(t.control(101)), Qt::LeftButton);
                QTest::mouseClick(button(t.control(102)), Qt::LeftButton);
                QTest::mouseClick(button(t.control(104)), Qt::LeftButton);
                return clickFor(d, button(t.control(1)));
            })
            .then([](QDialog& d) {
                auto& a = static_cast<ActionEdit&>(d);
                QTest::mouseClick(button(a.control(101)), Qt::LeftButton);
                a.messageEdit()->setPlainText(QStringLiteral("IPv6 seen"));
                return clickFor(d, button(a.control(1)));
            });
        QVERIFY(EditTrigger(*stopTrigger(), nullptr));
        QVERIFY(script.unexpected.isEmpty());
        QCOMPARE(rows, QStringList({"ARP", "IPv6"}));
        QVERIFY(filters->filter(1)->flags.stopTrigger);
        QCOMPARE(trigStopFlag().kindCode(), TrigStopFlag::kStopKind);

        // The capture, ticked as the capture panel's timer does, until it has stopped and every
        // stored packet has been through the packet processors.
        doc->ResetCapture(true);
        doc->StartCapture();
        // No IsCapturing() check here: a replay at max speed may reach the stop trigger, and
        // the capture thread stop the board, before this line runs. The frames kept and the
        // stop time below show the capture ran and stopped.
        QElapsedTimer clock;
        clock.start();
        while ((doc->boardState() != kBoardReady || doc->processed() < doc->storedPackets()) &&
               clock.elapsed() < 10000) {
            doc->Tick();
            QTest::qWait(20);
        }
        QCOMPARE(doc->boardState(), int(kBoardReady));
        QVERIFY(doc->stopTime() > 0);

        doc->setPath("e2e.pkt");
        QVERIFY(doc->WritePackets() > 0);
        const PacketFileContents file = ReadPacketFile("e2e.pkt");
        QCOMPARE(file.fault, std::string());
        std::vector<int> kept, flagged;
        for (const PacketFileRecord& r : file.records) {
            kept.push_back(r.data.size() > 14 ? r.data[14] : -1);
            if (r.flags & packet_flags::kTrigger)
                flagged.push_back(kept.back());
        }
        QCOMPARE(kept, (std::vector<int>{0, 1, 2, kFirstIpv6})); // nothing after the stop
        QCOMPARE(flagged, std::vector<int>{kFirstIpv6});
        QCOMPARE(notes.calls(), std::vector<std::string>{"message:Trigger:IPv6 seen"});

        doc.reset();
        filters.reset();
        DestroyTriggers();
    }
};

TRACELET_WINDOW_TEST_MAIN(TriggerEndToEndTest)
#include "tst_trigger_end_to_end.moc"
