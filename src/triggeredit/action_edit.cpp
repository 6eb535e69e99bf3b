#include "triggeredit/action_edit.h"

#include "controls/dialog_units.h"
#include "controls/help_viewer.h"
#include "controls/message_box.h"
#include "platform/foreign_text.h"
#include "platform/notifier.h"
#include "platform/shipped_files.h"
#include "triggeredit/trig_edit.h"
#include "triggers/action.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace {

// Trigger texts travel through the core and the message box as local 8-bit text with CR LF line
// ends; the edit shows them with plain line feeds.
QString fromActionText(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The system list box's prefix search: case-insensitive, from the row after `after` round to it.
int prefixSearch(const QStringList& files, const QString& prefix, int after) {
    const int n = int(files.size());
    for (int k = 1; k <= n; ++k) {
        const int row = (after + k) % n;
        if (files[row].startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

int findSound(const QStringList& files, const QString& name) {
    // An empty name would match every file: it finds nothing, so "Trigger.wav" is offered.
    if (name.isEmpty())
        return -1;
    // The stored file itself first: a longer name that starts with it must not win.
    for (int row = 0; row < files.size(); ++row)
        if (files[row].compare(name, Qt::CaseInsensitive) == 0)
            return row;
    return prefixSearch(files, name, 0);
}

// Characters the message takes in the trigger and the store: a line break is kept as CR LF.
int storedCharacters(const QString& plain) {
    return int(plain.toUcs4().size()) + int(plain.count(QLatin1Char('\n')));
}

// Steps back from `end` over whole characters until `over` stored characters are passed (or the
// text's start); returns where that is and lowers `over` by what was passed.
int stepBack(const QString& text, int end, int& over) {
    int at = end;
    while (over > 0 && at > 0) {
        const QChar c = text[at - 1];
        over -= c == QLatin1Char('\n') ? 2 : 1;
        at -= c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate() ? 2 : 1;
    }
    return at;
}

} // namespace

ActionEdit::ActionEdit(QWidget* parent, ActionMessage& message, ActionSound& sound)
    : QDialog(parent), m_message(message), m_sound(sound) {
    setWindowTitle(tr("Notification"));
    setObjectName(QStringLiteral("ActionEdit"));
    build();
    setUp();
}

void ActionEdit::build() {
    const DialogUnits du(font());
    // Untitled frames: a screen reader names them after the check boxes they hold.
    auto* messageFrame = new QGroupBox(this);
    messageFrame->setAccessibleName(tr("Display message"));
    du.place(messageFrame, 7, 7, 226, 84);
    auto* soundFrame = new QGroupBox(this);
    soundFrame->setAccessibleName(tr("Sound"));
    du.place(soundFrame, 7, 97, 226, 44);

    m_messageOn = new QCheckBox(tr("Display &message"), this);
    du.placeWide(m_messageOn, 14, 13, 80, 12);
    m_messageEdit = new QPlainTextEdit(this);
    m_messageEdit->setAccessibleName(tr("Message text"));
    // Enter starts a new line; Tab moves on to the next control, as in the other dialogs.
    m_messageEdit->setTabChangesFocus(true);
    m_messageEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    du.place(m_messageEdit, 14, 28, 212, 56);

    m_soundOn = new QCheckBox(tr("&Sound"), this);
    du.placeWide(m_soundOn, 14, 103, 60, 12);
    // A list to choose from, without an edit field: a name typed there could name a file
    // outside the program directory.
    m_soundList = new QComboBox(this);
    m_soundList->setEditable(false);
    m_soundList->setAccessibleName(tr("Sound file"));
    du.place(m_soundList, 14, 118, 212, 14);

    m_buttons.create(this, du, 71, 148, 50, 56, help_page::Notification);
    for (QPushButton* button : {m_buttons.ok, m_buttons.cancel, m_buttons.help})
        button->setAutoDefault(false);
    setFixedSize(du.x(240), du.y(169));

    connect(m_buttons.ok, &QPushButton::clicked, this, [this] {
        store();
        done(kOk);
    });
    connect(m_messageEdit, &QPlainTextEdit::textChanged, this, &ActionEdit::keepMessageWithinLimit);
    connect(m_messageOn, &QCheckBox::clicked, this,
            [this] { m_messageEdit->setEnabled(m_messageOn->isChecked()); });
    connect(m_soundOn, &QCheckBox::clicked, this,
            [this] { m_soundList->setEnabled(m_soundOn->isChecked()); });
}

void ActionEdit::setUp() {
    m_soundOn->setChecked(m_sound.enabled());
    const QStringList files = soundFiles();
    m_soundList->addItems(files);
    m_soundList->setCurrentIndex(initialRow(files, QString::fromLocal8Bit(m_sound.text().c_str())));
    // Disabled, the list is still filled and chosen: ticking "Sound" later offers the same file.
    m_soundList->setEnabled(m_sound.enabled());
    m_messageOn->setChecked(m_message.enabled());
    m_messageEdit->setPlainText(fromActionText(m_message.text()));
    m_messageEdit->setEnabled(m_message.enabled());
    // Connected after the first choice: only the user's choices are previewed.
    connect(m_soundList, &QComboBox::currentIndexChanged, this, &ActionEdit::preview);
}

QWidget* ActionEdit::control(int id) const {
    switch (id) {
    case 101:
        return m_messageOn;
    case 102:
        return m_messageEdit;
    case 107:
        return m_soundOn;
    case 108:
        return m_soundList;
    default:
        return m_buttons.byId(id);
    }
}

QStringList ActionEdit::soundFiles() {
    // The program directory's sounds and an installed program's shipped ones; a name in both is
    // the program directory's (ShippedFile finds that one first).
    QStringList files = QDir::current().entryList({QStringLiteral("*.wav")}, QDir::Files);
    if (const std::string share = InstalledShareFolder(); !share.empty())
        files +=
            QDir(QString::fromStdString(share)).entryList({QStringLiteral("*.wav")}, QDir::Files);
    files.removeDuplicates();
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

int ActionEdit::initialRow(const QStringList& files, const QString& stored) {
    if (files.isEmpty())
        return -1;
    int row = findSound(files, stored);
    if (row < 0)
        row = findSound(files, QStringLiteral("Trigger.wav"));
    return row < 0 ? 0 : row;
}

void ActionEdit::preview(int row) {
    if (row < 0)
        return;
    const QString file = m_soundList->itemText(row);
    // A file that cannot be played gives the system's default sound, as a preview should.
    if (QFileInfo(QString::fromStdString(ShippedFile(file.toLocal8Bit().toStdString())))
            .isReadable())
        notifier().playSound(file.toLocal8Bit().toStdString(), SoundStart::StopOther);
    else
        QApplication::beep();
}

void ActionEdit::keepMessageWithinLimit() {
    const QString text = m_messageEdit->toPlainText();
    int over = storedCharacters(text) - kMaxMessage;
    if (over <= 0)
        return;
    // What was just typed or pasted lies before the cursor: it gives way, not the text after it.
    QTextCursor cursor = m_messageEdit->textCursor();
    const int end = cursor.position();
    int start = stepBack(text, end, over);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText(); // within the limit, the textChanged it sends returns at once
    if (over <= 0) {
        m_messageEdit->setTextCursor(cursor);
        return;
    }
    // The cursor stood at the start (a text set from outside): its end gives way.
    const QString rest = m_messageEdit->toPlainText();
    start = stepBack(rest, int(rest.size()), over);
    cursor.setPosition(start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void ActionEdit::store() {
    // Only a listed file becomes the sound; with nothing listed the previous name stays.
    if (m_soundList->currentIndex() >= 0)
        m_sound.setText(m_soundList->currentText().toLocal8Bit().toStdString());
    m_sound.setEnabled(m_soundOn->isChecked());
    const QString text =
        m_messageEdit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = text.toLocal8Bit();
    std::string kept(
        utf8Prefix(std::string_view(bytes.constData(), size_t(bytes.size())), size_t(kMaxMessage)));
    if (!kept.empty() && kept.back() == '\r') // never half a line break
        kept.pop_back();
    m_message.setText(kept);
    m_message.setEnabled(m_messageOn->isChecked());
}

void ActionEdit::reject() {
    done(kCancel);
}
