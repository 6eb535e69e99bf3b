#pragma once
// psCapView: the program's main panel (dialog 2100 "Capture"). It shows the capture statistics,
// the buffer usage, the state text and the five main buttons, drives the capture document for
// start, stop, clear, save and adapter choice. It observes: the core session ticks the document
// and the application closes it. The document reaches the panel through OrvCaptureManager; every
// notice becomes a queued refresh of figures the document's statistics already hold.

#include "controls/layout_dialog.h"
#include "platform/broadcaster.h"
#include "session/capture_manager.h"

#include <QString>

#include <functional>

#include <cstdint>

class CStaticNum;
class QPlainTextEdit;
class QPushButton;
class TGauge;
class psCapDoc;

class psCapView : public LayoutDialog, public TBroadcaster, public OrvCaptureManager {
    Q_OBJECT
  public:
    static constexpr const char* kPacketFileFilter = "Pakscope Packet File (*.pkt)|*.pkt|";

    /// `document` is borrowed.
    psCapView(psCapDoc* document, QWidget* parent = nullptr);
    ~psCapView() override;

    // OrvCaptureManager: each posts the matching command to the panel.
    void* GetHandle() override { return this; }
    void* GetWindow() override;
    void RefreshAll() override;
    void BufferCycled() override;
    void CaptureReset() override;
    void RefreshStatistics() override;
    void StatisticsChanged() override;
    void AdapterChanged() override;
    void StateChanged() override;
    void FiltersChanged() override;
    void SettingsChanged() override;

    psCapDoc* document() const { return m_document; }
    /// Set by the application when the program is about to close; only then may it close.
    void setClosing(bool closing) { m_closing = closing; }
    bool closing() const { return m_closing; }
    /// Whether Save Packets is available.
    bool canSave() const { return m_canSave != 0; }
    bool isCapturing() const;
    /// The buffer's packets that no file holds yet (0 once they were saved).
    uint32_t unsavedPackets() const;
    /// Asked before the buffer is emptied: true when nothing unsaved is there, or the user saved
    /// the packets or chose to discard them; false on Cancel (or a save that did not happen).
    bool mayDiscardPackets();

    // Commands.
    void StartOrStop();
    void ClearAll();
    /// Asks for a file name and writes the packets there; false when cancelled or failed.
    bool SavePackets();
    void SelectAdapter();
    /// Runs one of the panel's commands (the menu and the accelerators land here).
    void command(int id);

    // Refreshes (normally reached through the posted commands).
    void refreshStatistics();
    void refreshState();
    void refreshCaption();

    /// The state text as shown (lines separated by "\n").
    QString stateText() const;
    /// The caption of the start button (with its "&").
    QString startCaption() const;
    /// Says in the state text, from now on, that sounds cannot play (no audio device).
    void noteNoSound();
    static constexpr const char* kNoSoundText = "No sound: no audio device";
    static constexpr const char* kEndedWaitingText =
        "Ended before the start trigger fired: nothing kept";
    /// The text of the "packets lost" line, empty when nothing was lost.
    QString lossText() const { return m_lossText; }
    QString lossToolTip() const { return m_lossToolTip; }
    /// The last utilization shown, kbit/s: the last second's while capturing, else the
    /// capture's average.
    double utilization() const { return m_utilization; }
    /// Chooses the file Save Packets writes; the program asks with the save dialog, tests
    /// answer directly. Returns false on cancel.
    std::function<bool(QString& path)> chooseSaveFile;
    /// A save that takes longer than this shows a progress dialog with Cancel.
    int saveProgressDelayMs = 1000;

  signals:
    /// A command for the main window (1201 Filters, 24389 About).
    void commandForFrame(int id);
    /// Button 605: the program closes as File > Exit does.
    void exitRequested();
    /// The capture state, saving rule or caption may have changed: menus re-check themselves.
    void commandStateChanged();
    /// The main window's title should become this text.
    void captionChanged(const QString& title);

  protected:
    /// The state text shows its tool tip (the loss counts) when the keyboard reaches it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void post(int id);
    void onCommand(int id);
    void buildControls();
    void updateLosses();

    psCapDoc* m_document;
    QPushButton* m_start = nullptr;
    QPlainTextEdit* m_state = nullptr;
    CStaticNum* m_received = nullptr;
    CStaticNum* m_filtered = nullptr;
    CStaticNum* m_available = nullptr;
    CStaticNum* m_used = nullptr;
    CStaticNum* m_utilizationField = nullptr;
    TGauge* m_gauge = nullptr;
    bool m_closing = false;
    bool m_packetsSaved = false; // the buffer's packets went to a file since the last start
    int32_t m_canSave = 0;
    bool m_wasCapturing = false;
    // The last capture was still waiting for its start trigger when it ended: it kept nothing,
    // which the state text says until the next start.
    bool m_wasWaiting = false;
    bool m_endedWaiting = false;
    double m_utilization = 0;
    QString m_lossText;
    QString m_soundNote;
    QString m_lossToolTip;
    QString m_stateText;
};
