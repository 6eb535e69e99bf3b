#include "app/core_session.h"

#include "app/settings_file.h"
#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "platform/notifier.h"
#include "platform/preferences.h"
#include "platform/program_directory.h"
#include "platform/temporary_files.h"
#include "platform/unique_fd.h"
#include "protocols/taxode.h"
#include "session/capture_document.h"
#include "session/capture_settings.h"
#include "session/stored_file_name.h"
#include "storage/packet_buffer.h"
#include "triggers/trigger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names given before start-up refer to the folder the program was started in, not to the
// program directory that start-up enters.
std::string absoluteFromHere(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char here[4096];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
}

bool readableFile(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    return true;
}

} // namespace

CoreSession::CoreSession(Notifier* notifier, CoreSessionOptions options)
    : m_options(std::move(options)) {
    m_options.replayFile = absoluteFromHere(m_options.replayFile);
    m_options.filterFile = absoluteFromHere(m_options.filterFile);
    m_options.settingsFile = absoluteFromHere(m_options.settingsFile);
    setNotifier(notifier);
}

CoreSession::~CoreSession() {
    ShutDown();
    setNotifier(nullptr);
}

bool CoreSession::StartCore(std::string& error) {
    if (m_coreStarted)
        return true;
    if (!InitializePreferences()) {
        error = "Couldn't initialize preferences!";
        return false;
    }
    if (!ProgramDirectoryProblem().empty()) {
        error = ProgramDirectoryProblem();
        return false;
    }
    if (!enterProgramDirectory(ProgramDirectory())) {
        error = "Cannot use the program directory " + ProgramDirectory();
        return false;
    }
    if (!loadTaxodes()) {
        error = "Couldn't initialize Taxodes.";
        return false;
    }
    setFrameClassifier(classifyFrame);
    m_coreStarted = true;
    return true;
}

// The files the options name are looked at before anything is built, so a wrong name changes
// nothing.
bool CoreSession::checkNamedFiles(std::string& error) const {
    if (!m_options.replayFile.empty()) {
        DriverError replayError;
        ReplayDriver probe(ReplaySpeed::Max);
        if (!readableFile(m_options.replayFile, error) ||
            !probe.open(m_options.replayFile, replayError)) {
            error = error.empty() ? replayError.message : "cannot replay " + error;
            return false;
        }
    }
    if (!m_options.settingsFile.empty() && !readableFile(m_options.settingsFile, error)) {
        error = "cannot use the settings file " + error;
        return false;
    }
    return true;
}

// The named filter file, or the program's own (created empty when missing).
bool CoreSession::openFilterSet(std::string& error) {
    m_filterSet = std::make_unique<FiltDoc>();
    const std::string& named = m_options.filterFile;
    if (!named.empty()) {
        if (!readableFile(named, error) || !m_filterSet->open(named)) {
            if (error.empty())
                error = named + ": cannot be read";
            error = "cannot use the filter file " + error;
            return false;
        }
        m_filterFileOpen = true;
        return true;
    }
    const std::string own = GetMachinePrefString("ConfigFiles", "FiltersFile", "TL.flt");
    // Created only where nothing is yet: a link left in the program directory is never followed
    // to make a file elsewhere. The file keeps the user's umask, as filter files do.
    if (!UniqueFd(
            ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) &&
        errno != EEXIST)
        return true; // without its filter file the program runs with an empty filter set
    m_filterFileOpen = m_filterSet->open(own);
    return true;
}

bool CoreSession::Start(std::string& error) {
    error.clear();
    if (m_document)
        return true;
    if (!checkNamedFiles(error) || !StartCore(error))
        return false;
    // Temporary files a killed run left in the program's folder or beside the stored files.
    removeStaleTemporaryFiles(ProgramDirectory());
    if (const std::string stored = QuickSaveFileName(); stored.find('/') != std::string::npos)
        removeStaleTemporaryFiles(stored.substr(0, std::max<size_t>(stored.rfind('/'), 1)));
    CreateTriggers();
    m_triggersCreated = true;
    if (!openFilterSet(error))
        return false;
    if (m_options.filterFileReadOnly)
        m_filterSet->setFileWritable(false);
    if (!m_options.settingsFile.empty() &&
        !LoadSettingsFile(m_options.settingsFile, &m_settingsRefused))
        return false; // the loader has said why
    if (m_options.filterMode)
        m_filterSet->setFilterMode(*m_options.filterMode);
    if (m_options.fullBufferPolicy) {
        CaptureSettings settings = CaptureSettings::Load();
        settings.setFullBufferPolicy(*m_options.fullBufferPolicy);
        settings.Store();
    }
    if (m_options.refuseUnusableCaptureSettings) {
        if (const std::string problem = captureSettingsProblem(); !problem.empty()) {
            error = "cannot capture: " + problem;
            return false;
        }
    }

    m_document = std::make_unique<psCapDoc>(m_filterSet.get());
    if (m_options.refuseUnusableCaptureSettings && m_document->allocatedSize() == 0) {
        m_document.reset();
        return false; // the document has said why
    }
    m_document->setAdapterListSource([this](DriverError* e) { return OfferedAdapters(e); });
    m_document->setRememberAdapter(m_options.replayFile.empty());
    return true;
}

void CoreSession::ShutDown() {
    m_document.reset();
    if (m_triggersCreated)
        DestroyTriggers();
    m_triggersCreated = false;
    if (m_coreStarted)
        SaveColorTables();
    m_coreStarted = false;
    m_filterSet.reset();
    m_filterFileOpen = false;
}

Trigger& CoreSession::startTrigger() {
    return *::startTrigger();
}

Trigger& CoreSession::stopTrigger() {
    return *::stopTrigger();
}

std::unique_ptr<TAdapterList> CoreSession::OfferedAdapters(DriverError* error) const {
    if (m_options.replayFile.empty())
        return buildAdapterList(0, error, replaySourceFromEnvironment());
    auto list = std::make_unique<TAdapterList>();
    discoverReplayAdapter(0, ReplaySource{m_options.replayFile, m_options.replaySpeed}, *list);
    return list->empty() ? nullptr : std::move(list);
}

void CoreSession::AttachView(OrvCaptureManager* manager, AdapterSelector* selector) {
    m_document->setCaptureManager(manager);
    m_document->setAdapterSelector(selector);
    m_document->SelectInitialAdapter();
}

AdapterChoice CoreSession::ChooseAdapter(const std::string& name) {
    const TAdapterList& adapters = m_document->adapters();
    if (adapters.empty())
        return {AdapterChoice::NoAdapters, nullptr};
    if (!m_options.replayFile.empty())
        return {AdapterChoice::Chosen, adapters.front().get()};
    if (!name.empty()) {
        for (const auto& a : adapters)
            if (a->deviceName() == name || a->serviceName() == name)
                return {AdapterChoice::Chosen, a.get()};
        return {AdapterChoice::UnknownName, nullptr};
    }
    // As the windows open it at start-up: the last adapter whose description is the remembered one.
    const std::string remembered = GetPrefString("Adapter", "AdapterName", "");
    const TAdapterInfo* chosen = nullptr;
    for (const auto& a : adapters)
        if (!remembered.empty() && a->description() == remembered && a->valid())
            chosen = a.get();
    if (chosen)
        return {AdapterChoice::Chosen, chosen};
    if (adapters.size() == 1)
        return {AdapterChoice::Chosen, adapters.front().get()};
    return {AdapterChoice::SeveralOffered, nullptr};
}

bool CoreSession::OpenAdapter(const TAdapterInfo& adapter) {
    return m_document->AttachBoard(adapter);
}

bool CoreSession::StartCapture() {
    m_document->ResetCapture(true);
    m_document->StartCapture();
    return m_document->IsCapturing();
}

void CoreSession::Tick() {
    if (!m_document)
        return;
    // A capture started since the last tick, by this session or by the windows' own button.
    if (m_document->captureNumber() != m_captureNumber) {
        m_captureNumber = m_document->captureNumber();
        m_watching = true;
        m_end = CaptureEnd::None;
        m_inputError = {};
        m_seenAtLastTick = 0;
        m_waitingForStart = false;
    }
    m_document->Tick();
    if (!m_watching)
        return;
    const CaptureStatistics& figures = m_document->statistics();
    if (figures.running)
        m_waitingForStart = figures.state == kBoardWaiting;
    const uint64_t seen = figures.runSeenPackets;
    if (!figures.running) {
        // The board has stopped: no thread writes to the buffer.
        m_end = m_document->isBufferFull() ? CaptureEnd::BufferFull : CaptureEnd::Stopped;
    } else if (m_document->inputFinished() && seen == m_seenAtLastTick) {
        m_inputError = m_document->inputError();
        m_end = m_inputError ? CaptureEnd::ReplayDamaged : CaptureEnd::ReplayFinished;
        // Nothing more will come: the capture ends as a stop trigger would end it, and the
        // shells hear of it as of any other stop.
        m_document->StopCapture();
        m_document->Tick();
    }
    m_seenAtLastTick = seen;
    if (m_end != CaptureEnd::None) {
        m_watching = false;
        if (m_endHandler)
            m_endHandler(m_end);
    }
}

void CoreSession::WaitAndTick() {
    const auto now = std::chrono::steady_clock::now();
    if (m_nextTick == std::chrono::steady_clock::time_point{} || m_nextTick < now - kTickPeriod)
        m_nextTick = now + kTickPeriod;
    // The capture thread may want a tick at once (a message to show, a full buffer).
    if (!m_document->waitForWake(m_nextTick))
        m_nextTick += kTickPeriod;
    Tick();
}

void CoreSession::setTickWanted(std::function<void()> queueTick) {
    m_document->setWakeHandler(std::move(queueTick));
}

bool CoreSession::replayStoppedAt(uint64_t& record, uint64_t& records) const {
    if (m_options.replayFile.empty() || m_end != CaptureEnd::BufferFull)
        return false;
    // A replayed frame that finds the buffer full waits, and the capture stops at it: every
    // record before it reached the filter decision.
    record = m_document->totalSeenPackets() + 1;
    records = CountReplayRecords(m_options.replayFile);
    return records >= record;
}

void CoreSession::FinishCapture() {
    m_document->StopCapture();
    Tick();
}

uint32_t CoreSession::WritePackets(const std::string& path) {
    m_document->setPath(path);
    return m_document->WritePackets();
}

bool CoreSession::SaveFilterSet() {
    return m_filterSet->save();
}
