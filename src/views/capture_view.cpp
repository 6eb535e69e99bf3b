/*
 * Turns the buttons and commands of the capture panel into calls on a borrowed capture document,
 * and paints that document's figures and state. Data comes back in two steps: the document calls a
 * notice method, post() queues its id, and onCommand() later reads the current statistics and
 * redraws. User actions take the other path, through command(), and redraw at once without waiting
 * for a notice. m_packetsSaved and m_canSave tie the two together: the first decides whether the
 * user is asked before the buffer is emptied, the second whether the save command runs.
 * refreshState() also detects the end of a capture by comparing with what it saw last time, so it
 * has to run after each change of state.
 */
#include "views/capture_view.h"

#include "controls/control_id.h"
#include "controls/dialog_runner.h"
#include "controls/file_dialogs.h"
#include "controls/gauge.h"
#include "controls/message_box.h"
#include "controls/static_num.h"
#include "filters/filter_set.h"
#include "session/capture_document.h"
#include "triggers/trigger.h"
#include "views/capture_losses.h"
#include "views/command_ids.h"
#include "views/discard_question.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Bar colours of the usage gauge in rising order of fill; refreshStatistics picks one by the used
// fraction.
const QColor kBlue(0, 0, 255);
const QColor kOrange(255, 128, 0);
const QColor kRed(255, 0, 0);

// Core texts end their lines with CR LF, as the original edit control wanted.
QString fromCoreText(const char* text) {
    // refreshState joins its lines with "\n" alone and stateText() promises the same, so the pairs
    // are reduced here before the texts meet.
    return QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QLabel* label(const char* text, QWidget* parent) {
    return new QLabel(QString::fromLatin1(text), parent);
}

// A caption, then its value, linked: a screen reader reads the caption with the value.
void captionedValue(QGridLayout* grid, int row, const char* caption, CStaticNum* value,
                    QWidget* parent) {
    // The label needs the same parent as the value, because stackUnder only reorders siblings. The
    // spoken caption loses its colon: "Packets Received:" becomes "Packets Received".
    QLabel* text = label(caption, parent);
    text->setBuddy(value);
    value->setCaption(QString::fromLatin1(caption).remove(QLatin1Char(':')).trimmed());
    text->stackUnder(value); // the caption comes first among the box's children
    grid->addWidget(text, row, 0);
    grid->addWidget(value, row, 1);
}

// The number fields hold 32-bit values; a run longer than that shows the largest.
int32_t fieldValue(uint64_t value) {
    // The comparison is made in 64 bits, before the cast, so a large count cannot turn negative:
    // 3000000000 shows as 2147483647.
    return int32_t(std::min<uint64_t>(value, uint64_t(std::numeric_limits<int32_t>::max())));
}

// The board's states the panel tells apart (BoardState).
constexpr int kWaitingForStart = 3;
constexpr int kCapturing = 4;

} // namespace

// The controls must exist before the two refreshes, which write to them without checking.
// refreshState is called on its own because refreshStatistics returns early without a document,
// and otherwise reaches it only when the loss line changes. Signals emitted in here find no
// receiver yet, so a listener has to read the initial state itself.
psCapView::psCapView(psCapDoc* document, QWidget* parent)
    : LayoutDialog(parent), m_document(document) {
    setControlId(this, 2100);
    setWindowTitle(QStringLiteral("Capture"));
    setAccessibleName(windowTitle()); // a panel in the main window: its title is not read
    buildControls();

    chooseSaveFile = [this](QString& path) {
        TOpenSaveData data;
        data.filter = QString::fromLatin1(kPacketFileFilter);
        data.defaultExt = QStringLiteral("pkt");
        data.overwritePrompt = true;
        if (m_document)
            data.fileName = QString::fromStdString(m_document->path());
        TMyFileSaveDialog dialog(window(), data);
        // A filter index other than 1 counts as a cancel, like a dialog that was not confirmed.
        // The caller's path is written only after both checks, so a refusal leaves it as it was.
        if (dialog.Execute() != 1 || data.filterIndex != 1)
            return false;
        path = data.fileName;
        return true;
    };

    refreshStatistics();
    refreshState();
}

// The destructor still calls the document, which therefore has to outlive the panel. It withdraws
// only its own registration: if another manager has taken the place meanwhile, that one stays.
psCapView::~psCapView() {
    // The panel only observes: the application closes the document, the session ticks it.
    if (m_document && m_document->captureManager() == this)
        m_document->setCaptureManager(nullptr);
}

void psCapView::buildControls() {
    auto* stats = new QGroupBox(QStringLiteral("Capture Statistics"), this);
    auto* statsGrid = new QGridLayout(stats);
    m_received = new CStaticNum(stats, 501);
    m_filtered = new CStaticNum(stats, 502);
    m_utilizationField = new CStaticNum(stats, 505, "%0.3f");
    captionedValue(statsGrid, 0, "Packets Received:", m_received, stats);
    captionedValue(statsGrid, 1, "Packets Filtered:", m_filtered, stats);
    captionedValue(statsGrid, 2, "Utilization (Kbits/sec):", m_utilizationField, stats);
    statsGrid->setColumnStretch(1, 1);

    auto* buffer = new QGroupBox(QStringLiteral("Capture Buffer"), this);
    auto* bufferGrid = new QGridLayout(buffer);
    m_available = new CStaticNum(buffer, 503);
    m_used = new CStaticNum(buffer, 504);
    captionedValue(bufferGrid, 0, "Bytes Available:", m_available, buffer);
    captionedValue(bufferGrid, 1, "Bytes Used:", m_used, buffer);
    bufferGrid->addWidget(label("Usage (%): ", buffer), 2, 0);
    // The gauge covers frame 506, at its place and size.
    auto* gaugeFrame = new QFrame(buffer);
    setControlId(gaugeFrame, 506);
    auto* gaugeLayout = new QHBoxLayout(gaugeFrame);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    // The 1000 matches the factor in refreshStatistics, which sets the gauge in tenths of a
    // percent; change both together.
    m_gauge = new TGauge(gaugeFrame, 0, 1000);
    m_gauge->setAccessibleName(QStringLiteral("Buffer usage"));
    m_gauge->setMinimumWidth(120);
    gaugeLayout->addWidget(m_gauge);
    bufferGrid->addWidget(gaugeFrame, 2, 1);
    bufferGrid->setColumnStretch(1, 1);

    m_state = new QPlainTextEdit(this);
    setControlId(m_state, 509);
    m_state->setReadOnly(true);
    // Tab reaches it, so the loss counts of its tool tip are read by keyboard too.
    m_state->setFocusPolicy(Qt::TabFocus);
    m_state->setAccessibleName(QStringLiteral("Capture state"));
    m_state->installEventFilter(this);
    m_state->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_state->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_state->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QFontMetrics metrics(m_state->font());
    // Two state lines and the losses line.
    m_state->setFixedHeight(metrics.lineSpacing() * 3 + 2 * m_state->frameWidth() + 10);

    auto* buttons = new QVBoxLayout;
    // The outer lambda may capture by reference because it is used only within this function. The
    // click handler lives as long as the button and so takes a copy of the id.
    auto addButton = [&](int id, const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        setControlId(button, id);
        // In a QDialog an auto-default button can be pressed by Enter from another control, which
        // here could start a capture or clear the packets.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, id] { command(id); });
        return button;
    };
    // Alt+C and Alt+F open the Capture and File menus: the buttons take other letters.
    m_start = addButton(601, "&Start Capture");
    addButton(602, "F&ilters");
    addButton(603, "C&lear All Packets");
    addButton(604, "&About Tracelet...");
    addButton(605, "E&xit");
    buttons->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addWidget(stats);
    left->addWidget(buffer);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(buttons);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(m_state);
}

void* psCapView::GetWindow() {
    return window();
}

void psCapView::post(int id) {
    // Posted, never sent: the document's tick never waits for drawing, and a refresh sees the
    // latest counters. A refresh still queued when the panel goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, id] { onCommand(id); }, Qt::QueuedConnection);
}

void psCapView::RefreshAll() {
    post(cmd::RefreshAll);
}
void psCapView::BufferCycled() {
    post(cmd::BufferCycled);
}
void psCapView::CaptureReset() {
    post(cmd::CaptureReset);
}
// Differs from refreshStatistics() only in the first letter, but not in a small way: this one
// queues a refresh, the other redraws before it returns.
void psCapView::RefreshStatistics() {
    post(cmd::RefreshStatistics);
}
void psCapView::StatisticsChanged() {
    post(cmd::StatisticsChanged);
}
void psCapView::AdapterChanged() {
    post(cmd::AdapterChanged);
}
void psCapView::StateChanged() {
    post(cmd::StateChanged);
}
void psCapView::FiltersChanged() {
    post(cmd::FiltersChanged);
}
void psCapView::SettingsChanged() {
    post(cmd::SettingsChanged);
}

// Runs from the event loop for posted ids, and directly when command() does not know an id. A
// change of filters needs the state text too, because that text says whether filters are in use.
// The pure statistics ids skip refreshState, which then runs only if updateLosses finds a new loss
// line. Unknown ids do nothing.
void psCapView::onCommand(int id) {
    switch (id) {
    case cmd::RefreshAll:
    case cmd::BufferCycled:
    case cmd::FiltersChanged:
    case cmd::CaptureReset:
        refreshState();
        refreshStatistics();
        break;
    case cmd::RefreshStatistics:
    case cmd::StatisticsChanged:
        refreshStatistics();
        break;
    case cmd::AdapterChanged:
        refreshCaption();
        break;
    case cmd::StateChanged:
    case cmd::SettingsChanged:
        refreshState();
        break;
    default:
        break;
    }
}

// Menu ids and the panel's own button ids meet here, so both ways share one set of guards. The
// guards for saving and for choosing an adapter are here and not in the methods: a direct call to
// SavePackets() or SelectAdapter() goes past them.
void psCapView::command(int id) {
    switch (id) {
    case cmd::SavePackets:
        if (canSave())
            SavePackets();
        break;
    case cmd::ClearAll:
    case 603:
        ClearAll();
        break;
    case cmd::StartStop:
    case 601:
        StartOrStop();
        break;
    case cmd::SelectAdapter:
        if (!isCapturing())
            SelectAdapter();
        break;
    case 602:
        emit commandForFrame(cmd::Filters);
        break;
    case 604:
        emit commandForFrame(cmd::About);
        break;
    case 605:
        emit exitRequested();
        break;
    default:
        onCommand(id);
        break;
    }
}

bool psCapView::isCapturing() const {
    return m_document && m_document->IsCapturing();
}

uint32_t psCapView::unsavedPackets() const {
    return m_document && !m_packetsSaved ? m_document->storedPackets() : 0;
}

// Empties nothing itself. StartOrStop and ClearAll ask first and touch the buffer only after true.
bool psCapView::mayDiscardPackets() {
    const uint32_t unsaved = unsavedPackets();
    if (unsaved == 0)
        return true;
    switch (askDiscardPackets(window(), unsaved)) {
    case DiscardAnswer::Save:
        return SavePackets();
    case DiscardAnswer::Discard:
        return true;
    default:
        return false;
    }
}

// One command serves both directions, chosen by the document's state at the time of the call and
// not by the button's caption, which may lag behind by a queued refresh.
void psCapView::StartOrStop() {
    if (!m_document)
        return;
    if (m_document->IsCapturing()) {
        m_document->StopCapture();
        m_canSave = 1;
    } else {
        // Without an adapter there is nothing to capture from: say so and offer to choose one.
        if (!m_document->board()) {
            QMessageBox ask(QMessageBox::Warning, QStringLiteral("Start Capture"),
                            tr("No adapter is selected, so there is nothing to capture from.\n\n"
                               "Select an adapter now?"),
                            QMessageBox::Yes | QMessageBox::No, this);
            ask.setObjectName(QStringLiteral("NoAdapterQuestion"));
            ask.setDefaultButton(QMessageBox::Yes);
            fitTitle(ask);
            if (runDialog(ask) != QMessageBox::Yes)
                return;
            // The user may leave the adapter choice without picking one, so the board is looked up
            // again before going on.
            SelectAdapter();
            if (!m_document->board())
                return;
        }
        // Every start begins with an empty buffer.
        if (!mayDiscardPackets())
            return;
        // Cleared only after the question, which reads this flag: cleared earlier, packets already
        // in a file would be asked about again. Answering Save sets the flag, so it must also be
        // cleared here for the new run.
        m_packetsSaved = false;
        m_document->ResetCapture(true);
        m_document->StartCapture();
        // Saving stays off during the run. It returns through the stop branch above, or through
        // refreshState when the capture ends by itself.
        m_canSave = 0;
    }
    refreshState();
}

void psCapView::ClearAll() {
    if (!m_document || !mayDiscardPackets())
        return;
    m_document->ClearAllPackets();
    // Set before refreshState, whose commandStateChanged signal makes the menus read canSave()
    // again.
    m_canSave = 0;
    refreshState();
    refreshStatistics();
}

bool psCapView::SavePackets() {
    if (!m_document)
        return false;
    QString path;
    // An empty chooser counts as a cancel; calling an empty std::function would throw.
    if (!chooseSaveFile || !chooseSaveFile(path))
        return false;
    // WritePackets takes no path, so the document must know it beforehand. The path stays set even
    // if the save fails, and the file dialog proposes it next time.
    m_document->setPath(path.toStdString());
    // A long save shows that it works: a busy cursor at once, and a progress dialog once it takes
    // longer than a second, whose Cancel gives the save up and keeps an earlier file of that name
    // (the packets go to a temporary file that only a complete save renames over it).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QProgressDialog progress(tr("Saving the packets to %1...").arg(QFileInfo(path).fileName()),
                             tr("Cancel"), 0, 1, this);
    progress.setObjectName(QStringLiteral("SaveProgress"));
    progress.setWindowTitle(tr("Save Packets"));
    progress.setWindowModality(Qt::WindowModal);
    // With auto-reset on, reaching the maximum would call reset(), which also forgets a Cancel
    // that wasCanceled() still has to report below.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(saveProgressDelayMs);
    // Setting the minimum starts the clock that the minimum duration is measured against, so it
    // comes after the duration is set.
    progress.setValue(0);
    m_document->saveProgress = [&progress](uint32_t written, uint32_t count) {
        // The maximum starts at 1 and is replaced by the real packet count at each report. Both
        // numbers are capped because the dialog counts in int.
        progress.setMaximum(int(std::min<uint32_t>(count, std::numeric_limits<int>::max())));
        progress.setValue(int(std::min<uint32_t>(written, uint32_t(progress.maximum()))));
        // Until the dialog shows there is nothing to click, so a quick save skips this event
        // processing. Once it runs, queued refreshes of the panel can run in the middle of a save.
        if (progress.isVisible())
            QCoreApplication::processEvents(); // the Cancel click
        return !progress.wasCanceled();
    };
    // Declared after the progress dialog and therefore destroyed before it: the callback holds a
    // reference to that dialog and must be gone first. As a destructor it also restores the cursor
    // if the write throws.
    struct Restore {
        psCapDoc& document;
        ~Restore() {
            document.saveProgress = nullptr;
            QApplication::restoreOverrideCursor();
        }
    } restore{*m_document};
    const bool written = m_document->WritePackets() != 0;
    // A later save that fails or is cancelled does not take back an earlier one that succeeded.
    m_packetsSaved = m_packetsSaved || written;
    return written;
}

void psCapView::SelectAdapter() {
    if (m_document)
        m_document->SelectAdapter();
}

void psCapView::refreshStatistics() {
    if (!m_document) {
        return;
    }
    // The run's totals: continuous capture empties the buffer, not the count.
    const CaptureStatistics& figures = m_document->statistics();
    m_received->showInt(fieldValue(figures.runSeenPackets));
    m_filtered->showInt(fieldValue(figures.runStoredPackets));
    m_available->showInt(fieldValue(figures.bytesAvailable));
    m_used->showInt(fieldValue(figures.bytesUsed));
    const uint64_t total = figures.bytesUsed + figures.bytesAvailable;
    // A total of 0 gives an empty gauge instead of a division by zero.
    const float fraction = total ? float(figures.bytesUsed) / float(total) : 0.0f;
    m_gauge->setValue(int(1000 * fraction));
    // Both limits are exclusive: 750 of 1000 bytes gives 0.75 and stays blue, 800 turns orange and
    // 950 red.
    m_gauge->setBarColor(fraction > 0.9f ? kRed : fraction > 0.75f ? kOrange : kBlue);
    // Without a board the last utilization stays on display and in m_utilization.
    if (figures.hasBoard) {
        m_utilization = figures.utilization();
        m_utilizationField->showDouble(m_utilization);
    }
    updateLosses();
}

void psCapView::updateLosses() {
    const CaptureLosses shown = m_document ? lossesOf(m_document->statistics()) : CaptureLosses{};
    const QString line = lossLine(shown);
    // The texts are stored before refreshState, which reads both. It does not call back here, so
    // the two cannot loop.
    if (line != m_lossText) {
        m_lossText = line;
        // The leading :: is needed, as the member function of the same name would hide the free
        // one.
        m_lossToolTip = ::lossToolTip(shown);
        refreshState();
    }
}

void psCapView::refreshState() {
    const CaptureStatistics* figures = m_document ? &m_document->statistics() : nullptr;
    // Without a document or board the state is taken as 1, which matches neither constant and so
    // leads to the "Ready" branch. It also means that figures is not null wherever the state is
    // kCapturing.
    const int state = figures && figures->hasBoard ? figures->state : 1;
    QString text;
    QString caption;
    if (state == kWaitingForStart) {
        text = fromCoreText("Capturing and waiting for\r\nStart Trigger to filter...");
        caption = QStringLiteral("Abort &Trigger");
    } else if (state == kCapturing) {
        const FiltDoc* filters = mainFilterSet();
        text = filters && filters->filterMode() != 0 ? QStringLiteral("Capturing using filters...")
                                                     : QStringLiteral("Capturing all packets...");
        if (figures->stopArmed)
            text += QStringLiteral("\nStop Trigger is active");
        caption = QStringLiteral("&Stop Capture");
    } else {
        const Trigger* start = startTrigger();
        if (start && start->hasCondition()) {
            text = fromCoreText("Ready to start capture...\r\nStart Trigger is active");
            caption = QStringLiteral("Start &Trigger");
        } else {
            text = QStringLiteral("Ready to start capture...");
            caption = QStringLiteral("&Start Capture");
        }
    }

    // A capture that stopped by itself (stop trigger, full buffer) may be saved as well as one
    // the user stopped: those are the captures a customer most needs to send.
    const bool capturing = isCapturing();
    // Compares with the previous refresh, so it must come before m_wasCapturing is updated. A run
    // that ended with 40 stored packets turns saving on; one that ended with none leaves the flag
    // alone.
    if (m_wasCapturing && !capturing && m_document && m_document->storedPackets() > 0)
        m_canSave = 1;
    m_wasCapturing = capturing;
    // Follows the states from refresh to refresh. Waiting and then ended (3, then 1) sets
    // m_endedWaiting; waiting, capturing, ended (3, 4, 1) does not, because state 4 clears
    // m_wasWaiting. The next start clears the note.
    if (state == kWaitingForStart || state == kCapturing) {
        m_endedWaiting = false;
        m_wasWaiting = state == kWaitingForStart;
    } else if (m_wasWaiting && !capturing) {
        m_endedWaiting = true;
        m_wasWaiting = false;
    }

    // The third line: what was lost, and that sounds are silent.
    QString third = m_lossText;
    // The parts go in a fixed order, joined by "; ": the early end, the losses, the sound note.
    // With no losses, the other two read "Ended before the start trigger fired: nothing kept; No
    // sound: no audio device".
    if (m_endedWaiting)
        third = QString::fromLatin1(kEndedWaitingText) +
                (third.isEmpty() ? QString() : QStringLiteral("; ") + third);
    if (!m_soundNote.isEmpty())
        third += (third.isEmpty() ? QString() : QStringLiteral("; ")) + m_soundNote;
    if (!third.isEmpty())
        text += QStringLiteral("\n") + third;
    // setPlainText resets the cursor and selection, so an unchanged text is not written again.
    if (text != m_stateText) {
        m_stateText = text;
        m_state->setPlainText(text);
    }
    if (m_state->toolTip() != m_lossToolTip) {
        m_state->setToolTip(m_lossToolTip);
        m_state->setAccessibleDescription(m_lossToolTip);
    }
    // Said to a screen reader as it changes, with the counts of the tool tip.
    const QString spoken = text.simplified();
    // Each call of setAccessibleName notifies assistive tools, so an unchanged state must not be
    // set again at every refresh.
    if (m_state->accessibleName() != QStringLiteral("Capture state: ") + spoken)
        m_state->setAccessibleName(QStringLiteral("Capture state: ") + spoken);
    if (m_start->text() != caption)
        m_start->setText(caption);
    // Emitted on every call, changed or not. A slot that called refreshState directly would
    // recurse without end.
    emit commandStateChanged();
}

bool psCapView::eventFilter(QObject* watched, QEvent* event) {
    // Focus by keyboard has no mouse position, so the tip opens at the lower left corner of the
    // field. The event is still passed on below, and focus works as usual.
    if (watched == m_state && event->type() == QEvent::FocusIn && !m_state->toolTip().isEmpty())
        QToolTip::showText(m_state->mapToGlobal(QPoint(0, m_state->height())), m_state->toolTip(),
                           m_state);
    return LayoutDialog::eventFilter(watched, event);
}

// Gives "Tracelet" alone without a board, else "Tracelet - " and the adapter's description. The
// constructor does not call it, so the title is first sent when an adapter notice or a caller asks
// for it.
void psCapView::refreshCaption() {
    QString title = QStringLiteral("Tracelet");
    if (m_document && m_document->statistics().hasBoard)
        title += QStringLiteral(" - ") + QString::fromStdString(m_document->adapterDescription());
    emit captionChanged(title);
}

void psCapView::noteNoSound() {
    m_soundNote = QString::fromLatin1(kNoSoundText);
    refreshState();
}

QString psCapView::stateText() const {
    return m_stateText;
}

QString psCapView::startCaption() const {
    return m_start->text();
}

// setClosing(true) has to come before close(); until then the request is ignored and the panel
// stays.
void psCapView::closeEvent(QCloseEvent* event) {
    if (m_closing)
        event->accept();
    else
        event->ignore();
}
