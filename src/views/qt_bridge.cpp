#include "views/qt_bridge.h"

#include "controls/dialog_runner.h"
#include "controls/message_box.h"
#include "platform/shipped_files.h"
#include "views/select_adapter_dialog.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace {

bool onInterfaceThread() {
    return !qApp || QThread::currentThread() == qApp->thread();
}

QMessageBox::Icon boxIcon(NotifyIcon icon) {
    switch (icon) {
    case NotifyIcon::Information:
        return QMessageBox::Information;
    case NotifyIcon::Warning:
        return QMessageBox::Warning;
    case NotifyIcon::Error:
        return QMessageBox::Critical;
    case NotifyIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// A sound of ours counts as playing for this long at most: without an audio device an effect
// never reports that it finished.
constexpr auto kSoundTimeout = std::chrono::seconds(5);

} // namespace

QString fromCoreText(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QtNotifier::QtNotifier(QObject* parent) : QObject(parent) {}

QtNotifier::~QtNotifier() = default;

void QtNotifier::showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) {
    const QString t = fromCoreText(text), c = fromCoreText(caption);
    if (onInterfaceThread()) {
        showOnInterfaceThread(t, c, icon);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, t, c, icon] { showOnInterfaceThread(t, c, icon); }, Qt::QueuedConnection);
}

bool QtNotifier::askYesNo(const std::string& text, const std::string& caption) {
    const QString t = fromCoreText(text), c = fromCoreText(caption);
    if (onInterfaceThread())
        return askOnInterfaceThread(t, c);
    bool answer = false;
    QMetaObject::invokeMethod(
        this, [&] { answer = askOnInterfaceThread(t, c); }, Qt::BlockingQueuedConnection);
    return answer;
}

void QtNotifier::playSound(const std::string& file, SoundStart start) {
    const QString f = QString::fromLocal8Bit(file.c_str());
    if (onInterfaceThread()) {
        playOnInterfaceThread(f, start);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, f, start] { playOnInterfaceThread(f, start); }, Qt::QueuedConnection);
}

void QtNotifier::showNotification(const std::string& text, const std::string& caption) {
    const QString t = fromCoreText(text), c = fromCoreText(caption);
    if (onInterfaceThread()) {
        notifyOnInterfaceThread(t, c);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, t, c] { notifyOnInterfaceThread(t, c); }, Qt::QueuedConnection);
}

void QtNotifier::notificationRepeated() {
    if (onInterfaceThread()) {
        countRepeat();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { countRepeat(); }, Qt::QueuedConnection);
}

QString QtNotifier::repeatedText(int count) {
    return count == 1 ? QStringLiteral("1 more notification came while this message was open.")
                      : QStringLiteral("%1 more notifications came while this message was open.")
                            .arg(count);
}

void QtNotifier::countRepeat() {
    if (!m_notification)
        return;
    ++m_repeats;
    m_notification->setInformativeText(repeatedText(m_repeats));
}

void QtNotifier::notifyOnInterfaceThread(const QString& text, const QString& caption) {
    // A trigger may fire on every tick or every matching packet: one box at a time, and what
    // came meanwhile is counted in it rather than opening a box over a box.
    if (m_notification) {
        countRepeat();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? QStringLiteral("Tracelet") : caption,
                    text, QMessageBox::Ok, QApplication::activeWindow());
    fitTitle(box);
    m_notification = &box;
    m_repeats = 0;
    struct Closed {
        QtNotifier& n;
        ~Closed() { n.m_notification = nullptr; }
    } closed{*this};
    runDialog(box);
}

void QtNotifier::showOnInterfaceThread(const QString& text, const QString& caption,
                                       NotifyIcon icon) {
    QMessageBox box(boxIcon(icon), caption.isEmpty() ? QStringLiteral("Tracelet") : caption, text,
                    QMessageBox::Ok, QApplication::activeWindow());
    fitTitle(box);
    runDialog(box);
}

bool QtNotifier::askOnInterfaceThread(const QString& text, const QString& caption) {
    // The program's yes/no questions are warnings ("Pakscope Warning": resizing clears the buffer).
    QMessageBox box(QMessageBox::Warning, caption.isEmpty() ? QStringLiteral("Tracelet") : caption,
                    text, QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    fitTitle(box);
    return runDialog(box) == QMessageBox::Yes;
}

void QtNotifier::playOnInterfaceThread(const QString& file, SoundStart start) {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        // No audio device: silence, never an error or a hang, and said once.
        if (!m_noSoundSaid) {
            m_noSoundSaid = true;
            emit soundUnavailable();
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Whether one of ours still plays is judged by the time-out: an effect without a working
    // device never says it has finished.
    const bool playing = m_sound && now < m_soundEnds;
    if (playing && start == SoundStart::UnlessPlaying)
        return;
    if (playing)
        m_sound->stop();
    if (!m_sound)
        m_sound = new QSoundEffect(this);
    // A relative name is a sound of the program directory or, for an installed program, of its
    // share folder.
    m_sound->setSource(QUrl::fromLocalFile(
        QString::fromLocal8Bit(ShippedFile(file.toLocal8Bit().toStdString()).c_str())));
    m_sound->play();
    m_soundEnds = now + kSoundTimeout;
}

bool QtAdapterSelector::SelectAdapterDialog(void* parent, const TAdapterList& adapters,
                                            int& selection) {
    TSelectAdapterDialog dialog(static_cast<QWidget*>(parent), adapters, selection);
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    selection = dialog.selection();
    return true;
}

QtSessionTicker::QtSessionTicker(CoreSession& session, std::chrono::milliseconds period,
                                 QObject* parent)
    : QObject(parent), m_session(session) {
    m_timer.setInterval(int(period.count()));
    connect(&m_timer, &QTimer::timeout, this, &QtSessionTicker::tick);
    m_timer.start();
    // Called on the capture thread: it only queues, and a tick already queued takes the next
    // wish with it.
    m_session.setTickWanted([this] {
        if (m_queued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                tick();
            },
            Qt::QueuedConnection);
    });
}

QtSessionTicker::~QtSessionTicker() {
    // Once the handler is gone no capture thread can queue a call to this object; one already
    // queued is dropped with it.
    m_session.setTickWanted(nullptr);
}

void QtSessionTicker::tick() {
    if (m_session.started())
        m_session.Tick();
}
