#include "session/capture_document.h"

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "session/capture_settings.h"
#include "storage/packet_file.h"
#include "triggers/trigger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

namespace {

constexpr const char* kAdapter = "Adapter";

void warn(const std::string& text) {
    notifier().showMessage(text, "", NotifyIcon::Warning);
}

} // namespace

psCapDoc::psCapDoc(FiltDoc* filterSet) : m_filterSet(filterSet) {
    m_settings = CaptureSettings::Load();
    m_processor = std::make_unique<PktProc1>(*this);
    const std::string failure = setupBuffer();
    storeDefaultSizeIfFellBack();
    if (!failure.empty())
        warn(failure);
    if (m_filterSet)
        m_filterSet->broadcaster().subscribe(this);
    RegisterPreferenceListener(this);
    updateStatistics();
}

psCapDoc::~psCapDoc() {
    // The view may already be gone, and the writes below broadcast to us: hear nothing more.
    m_manager = nullptr;
    PreferenceBroadcaster().unsubscribe(this);
    if (m_filterSet)
        m_filterSet->broadcaster().unsubscribe(this);
    if (m_board) {
        if (m_rememberAdapter) {
            if (!m_board->description().empty())
                SetPrefString(kAdapter, "AdapterName", m_board->description());
            SetPrefInt(kAdapter, "AdapterMediaType", m_board->mediaType());
        }
        destroyBoard();
    }
    m_store.finish();
    m_buffer.SetupBuffer(0);
    m_storing.SetupBuffer(0);
    m_processor.reset();
}

// ---- adapters and boards --------------------------------------------------------------------

const TAdapterList& psCapDoc::adapters() {
    static const TAdapterList none;
    buildAdapterList();
    return m_adapters ? *m_adapters : none;
}

bool psCapDoc::buildAdapterList() {
    if (m_adapters)
        return true;
    DriverError error;
    m_adapters = m_adapterSource ? m_adapterSource(&error) : ::buildAdapterList(0, &error);
    m_adapterError = error ? error.message : std::string();
    return m_adapters != nullptr;
}

std::string psCapDoc::noAdaptersText(const char* text) const {
    // The list fails only when capture is refused: the missing rights are the cause, so they
    // come first, and the advice to check the network card does not apply.
    return m_adapterError.empty() ? text : m_adapterError + "\r\n\r\n" + kNoAdaptersWithoutRights;
}

void psCapDoc::SelectInitialAdapter() {
    if (!buildAdapterList()) {
        warn(noAdaptersText(kNoAdaptersAtStart));
        return;
    }
    const std::string name = GetPrefString(kAdapter, "AdapterName", "");
    // Every match is opened in list order, so the last matching adapter is the one kept.
    for (const auto& adapter : *m_adapters) {
        if (!adapter->description().empty() && adapter->description() == name && adapter->valid())
            AttachBoard(*adapter);
    }
    if (!m_board)
        SelectAdapter();
}

void psCapDoc::SelectAdapter() {
    if (!m_manager) {
        notifier().showMessage(kNoCaptureManager, "", NotifyIcon::Error);
        return;
    }
    if (!buildAdapterList()) {
        warn(noAdaptersText(kNoAdaptersWhenChoosing));
        return;
    }
    // The dialog opens on the adapter in use.
    int selection = -1;
    // The device, not the description, tells it: two adapters may share a description.
    for (size_t i = 0; m_board && i < m_adapters->size() && selection < 0; ++i)
        if ((*m_adapters)[i]->deviceName() == m_board->adapter().deviceName())
            selection = int(i);
    // Without a dialog (no windows) the choice counts as cancelled.
    if (!m_selector ||
        !m_selector->SelectAdapterDialog(m_manager->GetWindow(), *m_adapters, selection))
        return;
    if (selection >= 0 && size_t(selection) < m_adapters->size())
        AttachBoard(*(*m_adapters)[size_t(selection)]);
    else if (!m_board)
        warn(kNoAdapterSelected);
}

bool psCapDoc::AttachBoard(const TAdapterInfo& adapter) {
    try {
        destroyBoard();
        auto board = std::make_unique<TBoard>(adapter);
        m_settings = CaptureSettings::Load();
        board->setSettings({m_settings.captureBufferCount, m_settings.captureThreadPriority,
                            m_settings.linkSpeedKBits});
        board->open();
        m_lastState = board->state();
        board->setBuffer(&m_buffer);
        board->setWakeHandler([this] { m_wake.post(); });
        if (m_filterSet)
            board->setFilterProgram(TBoard::kCaptureProgram, m_filterSet->buildCaptureProgram());
        m_board = std::move(board);
        armTrigger(TBoard::kStartProgram);
        armTrigger(TBoard::kStopProgram);
        rearmTimeTrigger(TBoard::kStartProgram);
        rearmTimeTrigger(TBoard::kStopProgram);
        ApplySlicing();
        applyFullPolicy();
    } catch (const std::exception& e) {
        m_board.reset();
        warn(e.what());
        return false;
    }
    updateStatistics();
    if (m_manager)
        m_manager->AdapterChanged();
    return true;
}

void psCapDoc::destroyBoard() {
    if (!m_board)
        return;
    if (captureRunning(m_board->state()))
        m_board->stop();
    m_board.reset();
}

void psCapDoc::armTrigger(int index) {
    Trigger* start = startTrigger();
    Trigger* stop = stopTrigger();
    Trigger* trigger = index == TBoard::kStartProgram ? start : stop;
    std::unique_ptr<FilterPack> program;
    if (trigger && trigger->isArmed())
        program = trigger->BuildTriggerProgram();
    m_board->setFilterProgram(index, std::move(program));
    m_board->setTriggerActions(start && start->startStopCapture(),
                               stop && stop->startStopCapture());
    m_board->setStopDelay(stop ? uint32_t(stop->stopDelay()) : 0);
}

void psCapDoc::rearmTimeTrigger(int index) {
    m_timeFired[index == TBoard::kStartProgram ? 0 : 1] = false;
}

// ---- buffer, slicing, reset ------------------------------------------------------------------

void psCapDoc::loadSettings() {
    m_settings = CaptureSettings::Load();
    if (m_board)
        m_board->setSettings({m_settings.captureBufferCount, m_settings.captureThreadPriority,
                              m_settings.linkSpeedKBits});
}

std::string psCapDoc::setupBuffer() {
    std::string failure;
    try {
        m_buffer.SetupBuffer(m_settings.bufferBytes());
        return {};
    } catch (const PacketBufferTooLarge& e) {
        failure = e.reason().empty() ? e.what() : std::string(e.what()) + ":\r\n" + e.reason();
    } catch (const std::bad_alloc& e) {
        failure = e.what();
    }
    // Mended: a size that failed stayed in the store, so that every later start of either
    // program failed the same way (or, past a memory cgroup's limit, was killed). The default
    // size is used instead, and stored by the caller once the board's lock is released.
    const int32_t kilobytes = m_settings.bufferKilobytes;
    if (kilobytes != kDefaultBufferKilobytes) {
        try {
            m_buffer.SetupBuffer(uint64_t(kDefaultBufferKilobytes) * 1024);
            m_storeDefaultSize = true;
            m_settings.bufferKilobytes = kDefaultBufferKilobytes;
            return failure + "\r\nThe buffer size of " + std::to_string(kilobytes) +
                   " KB is not kept: the default of " + std::to_string(kDefaultBufferKilobytes) +
                   " KB is used.";
        } catch (const std::bad_alloc&) {
        }
    }
    // The document goes on without a buffer: every count reads 0 and nothing is stored.
    return failure;
}

void psCapDoc::storeDefaultSizeIfFellBack() {
    if (!std::exchange(m_storeDefaultSize, false))
        return;
    // The block already has this size, so the write empties nothing.
    SetPrefInt(CaptureSettings::kSection, "BufferSize", kDefaultBufferKilobytes);
}

void psCapDoc::ApplySlicing() {
    if (!m_board)
        return;
    m_board->setSliceLimit(m_settings.sliceLimit());
}

void psCapDoc::ResetCapture(bool full) {
    loadSettings();
    // The counts of a new run must not take in the store of the last one.
    if (full)
        finishStore();
    std::string failure;
    {
        // The capture thread stores under the board's lock: it never sees a block being re-set.
        std::optional<TBoard::Guard> guard;
        if (m_board)
            guard.emplace(*m_board);
        m_buffer.setOverwrite(m_settings.overwrites());
        failure = setupBuffer();
        // The counts always restart: they describe records of a block that was just emptied
        // (or released when a larger one could not be had).
        m_seenPackets = m_seenBytes = m_storedPackets = m_storedBytes = m_processed = 0;
        m_notableUnfed = 0;
        m_bytesAvailable = int64_t(m_buffer.bytesAvailable());
        if (m_board)
            m_board->resetStatistics();
    }
    // Told once the lock is released: a message box must not hold up the capture thread.
    storeDefaultSizeIfFellBack();
    if (!failure.empty())
        warn(failure);
    ApplySlicing();
    if (full) {
        m_bytesWritten = 0;
        m_storeFailed = false;
        m_totalSeenPackets = m_totalSeenBytes = m_totalStoredPackets = m_totalStoredBytes = 0;
        m_lostWhileFull = 0;
        m_unstoredPackets = m_discardedPackets = m_filedPackets = m_longFrames = 0;
        m_overwrittenPackets = 0;
        // The system goes on counting the capture's drops: the clear takes them out of ours.
        m_kernelDropsAtClear = m_kernelDrops;
        startRun();
    }
    updateStatistics();
    if (m_manager)
        m_manager->CaptureReset();
    resetAll(full);
}

void psCapDoc::ClearAllPackets() {
    if (IsCapturing()) {
        const BoardState before = suspendBoard();
        ResetCapture(true);
        resumeBoard(before);
    } else {
        ResetCapture(true);
    }
}

BoardState psCapDoc::suspendBoard() {
    // Read and suspended in one step, so the capture thread cannot start the capture between.
    const TBoard::Guard guard(*m_board);
    const BoardState before = m_board->state();
    m_board->setState(kBoardSuspended);
    return before;
}

void psCapDoc::resumeBoard(BoardState before) {
    // A capture still waiting for its start trigger goes on waiting: emptying the buffer is no
    // reason to capture everything the start trigger was meant to hold back.
    setBoardState(before == kBoardWaiting ? kBoardWaiting : kBoardCapturing);
}

// ---- start, stop ------------------------------------------------------------------------------

void psCapDoc::StartCapture() {
    StopCapture();
    if (!m_board)
        return;
    loadSettings();
    applyFullPolicy();
    m_kernelDrops = m_kernelDropsAtClear = 0;
    m_stopNotices = 0;
    rearmTimeTrigger(TBoard::kStartProgram);
    rearmTimeTrigger(TBoard::kStopProgram);
    // The second block is made before the capture, so that the first store does not wait for
    // it; it exists only while buffers are stored (an overwriting buffer is never stored).
    if (!m_settings.stopWhenFull && !m_settings.discardWhenFull && !m_settings.overwrites())
        prepareStoreBlock();
    else
        m_storing.SetupBuffer(0);
    if (m_board->start()) {
        m_startTime = std::time(nullptr);
        ++m_captureNumber;
        startRun();
    }
    statisticsMayHaveChanged();
}

void psCapDoc::StopCapture() {
    if (!m_board)
        return;
    // A stop requested by the stop trigger, or a suspension, still has a running thread.
    if (captureRunning(m_board->state())) {
        m_board->stop();
        m_stopTime = std::time(nullptr);
        m_kernelDrops = m_board->kernelDrops();
        endRun();
    }
    finishStore();
    statisticsMayHaveChanged();
    // What the capture thread said in its last moments.
    m_board->deliverMessages();
}

void psCapDoc::statisticsMayHaveChanged() {
    // A stop shows the capture's average at once, not at the next change of a counter.
    if (updateStatistics() && m_manager)
        m_manager->StatisticsChanged();
}

bool psCapDoc::IsCapturing() const {
    return m_board && m_board->isCapturing();
}

int psCapDoc::boardState() const {
    return m_board ? int(m_board->state()) : 0;
}

std::string psCapDoc::adapterDescription() const {
    return m_board ? m_board->description() : std::string();
}

bool psCapDoc::inputFinished() const {
    return m_board && m_board->inputFinished();
}

DriverError psCapDoc::inputError() const {
    return m_board ? m_board->inputError() : DriverError{};
}

void psCapDoc::setBoardState(int state) {
    if (m_board)
        m_board->setState(BoardState(state));
}

void psCapDoc::applyFullPolicy() {
    // An overwriting buffer makes its own room; the other continuous policies hold frames back
    // while the document empties or stores the full buffer.
    if (m_board)
        m_board->setHoldWhenFull(!m_settings.stopWhenFull && !m_settings.overwrites());
}

bool psCapDoc::Close() {
    StopCapture();
    return true;
}

bool psCapDoc::Commit() {
    return WritePackets() != 0;
}

// ---- packet file ---------------------------------------------------------------------------

uint32_t psCapDoc::writePacketsTo(const std::string& path, std::string& error,
                                  const WriteProgress& progress) {
    if (path.empty()) {
        error = "no file name was given";
        return 0;
    }
    const PacketFileTimes times{std::time(nullptr), m_startTime, m_stopTime};
    // The lock keeps the capture thread from moving the index while the file is written.
    std::optional<TBoard::Guard> guard;
    if (m_board) {
        guard.emplace(*m_board);
        // An overwriting buffer may have moved its front since the last tick: count it first.
        bool changed = false;
        takeCounters(changed);
    }
    return uint32_t(WritePacketFile(path, m_buffer, m_storedPackets, times, error, progress));
}

uint32_t psCapDoc::WritePackets() {
    std::string error;
    const uint32_t length = writePacketsTo(m_path, error, saveProgress);
    m_saveCancelled = length == 0 && error == kSaveCancelled;
    if (length == 0 && !m_saveCancelled)
        notifier().showMessage("The packet file could not be written:\r\n" + error, "Error",
                               NotifyIcon::Error);
    return length;
}

// ---- packet source ---------------------------------------------------------------------------

PacketRecord* psCapDoc::record(uint32_t index) {
    return index < m_storedPackets ? m_buffer.storedRecord(index) : nullptr;
}

PacketIndexEntry psCapDoc::indexEntry(uint32_t index) const {
    return index < m_storedPackets ? m_buffer.storedEntry(index) : PacketIndexEntry{};
}

void psCapDoc::setIndexCode(uint32_t index, uint16_t code) {
    // A packet copied out of an overwriting buffer had its entry set where its number was sure.
    if (index < m_storedPackets)
        m_buffer.setStoredCode(index, code);
}

// ---- broadcasts ------------------------------------------------------------------------------

void psCapDoc::notify(int32_t code, void* argument) {
    switch (code) {
    case FilterSetChanged:
        if (m_board && m_filterSet)
            m_board->setFilterProgram(TBoard::kCaptureProgram, m_filterSet->buildCaptureProgram());
        // The trigger programs hold compiled copies of their marked filters too: a removed,
        // edited or (un)marked filter must not go on starting or stopping the capture.
        if (m_board) {
            armTrigger(TBoard::kStartProgram);
            armTrigger(TBoard::kStopProgram);
        }
        if (m_manager)
            m_manager->FiltersChanged();
        break;
    case FilterModeChanged:
        if (m_manager)
            m_manager->FiltersChanged();
        break;
    case StartTriggerChanged:
        rearmTimeTrigger(TBoard::kStartProgram);
        if (m_board)
            armTrigger(TBoard::kStartProgram);
        if (m_manager)
            m_manager->CaptureReset();
        break;
    case StopTriggerChanged:
        rearmTimeTrigger(TBoard::kStopProgram);
        if (m_board)
            armTrigger(TBoard::kStopProgram);
        if (m_manager)
            m_manager->SettingsChanged();
        break;
    case PreferenceChanged: {
        const char* key = PreferenceKey(argument);
        if (!key)
            break;
        if (CaptureSettings::IsKey(key))
            loadSettings();
        if (std::strcmp(key, "SlicingOn") == 0 || std::strcmp(key, "SliceLength") == 0)
            ApplySlicing();
        if (std::strcmp(key, "StopWhenFull") == 0 || std::strcmp(key, "OverwriteWhenFull") == 0)
            applyFullPolicy();
        // Writing the size it already has keeps the packets: only a real change empties them.
        if (std::strcmp(key, "BufferSize") == 0 &&
            m_settings.bufferBytes() != m_buffer.allocatedSize())
            ResetCapture(true);
        if (m_manager)
            m_manager->SettingsChanged();
        break;
    }
    default:
        break;
    }
    // The refreshes posted above read the snapshot: a re-armed stop trigger shows in it.
    updateStatistics();
}
