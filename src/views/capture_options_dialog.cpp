#include "views/capture_options_dialog.h"

#include "controls/accessibility.h"
#include "controls/control_id.h"
#include "controls/dos_fname.h"
#include "controls/file_dialogs.h"
#include "controls/help_viewer.h"
#include "platform/notifier.h"
#include "session/capture_settings.h"
#include "views/capture_view.h"
#include "views/command_ids.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <climits>

namespace {

constexpr int kMaxFileLow = 1, kMaxFileHigh = 10000;
constexpr int kSliceLow = 16, kSliceHigh = 1518;
constexpr int kBufferLow = 256, kBufferHigh = 100000;
// The fourth full-buffer choice, "Overwrite oldest packets", takes the next free control id.
constexpr int kOverwriteId = 117;

// An edit with its up-down buddy: the arrows stay within the range, while typing accepts any
// number so that OK can name the range, as the range validator does.
class RangeSpinBox : public QSpinBox {
  public:
    RangeSpinBox(QWidget* parent, int low, int high) : QSpinBox(parent), m_low(low), m_high(high) {
        ExposeRange(this, low, high); // what the arrows keep to, not what typing may try
        setRange(-999999999, 999999999);
        setGroupSeparatorShown(false);
        setAlignment(Qt::AlignRight);
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setMinimumWidth(80);
    }
    void stepBy(int steps) override {
        setValue(std::clamp(value() + steps, m_low, m_high));
        selectAll();
    }

  protected:
    StepEnabled stepEnabled() const override {
        StepEnabled e;
        if (value() < m_high)
            e |= StepUpEnabled;
        if (value() > m_low)
            e |= StepDownEnabled;
        return e;
    }

  private:
    int m_low;
    int m_high;
};

template <typename T> T* tagged(T* widget, int id) {
    setControlId(widget, id);
    return widget;
}

// The value of an edit as the dialog converts it: leading digits of at most 63 characters,
// a malformed text reading as 0.
long decimalValue(const QString& text) {
    const QByteArray bytes = text.left(63).toLatin1();
    return std::strtol(bytes.constData(), nullptr, 10);
}

// A group box that stays a live container for its controls (their own rules enable them) while
// its title is drawn grey when its "groupEnabled" property is false, as a disabled group's is.
class TitleStateGroup : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange)
            update();
        return QGroupBox::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        if (!property("groupEnabled").toBool()) {
            option.state &= ~QStyle::State_Enabled;
            // Styles differ in where they take the title's colour from: give it to both.
            option.textColor = palette().color(QPalette::Disabled, QPalette::WindowText);
            option.palette.setColor(QPalette::WindowText, option.textColor);
        }
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

} // namespace

TCaptureOptionsDialog::TCaptureOptionsDialog(QWidget* parent, psCapView* view)
    : QDialog(parent), m_view(view) {
    setControlId(this, 2103);
    setWindowTitle(QStringLiteral("Capture Buffer Options"));

    m_stop =
        tagged(new QRadioButton(QStringLiteral("&Stop capture when buffer is full"), this), 101);
    m_continuous = tagged(new QRadioButton(QStringLiteral("&Continuous capture"), this), 102);
    m_whenFull = tagged(new TitleStateGroup(QStringLiteral("When buffer is full"), this), 103);
    m_discard = tagged(
        new QRadioButton(QStringLiteral("&Discard all packets and restart capture"), m_whenFull),
        104);
    m_overwrite = tagged(new QRadioButton(QStringLiteral("&Overwrite oldest packets"), m_whenFull),
                         kOverwriteId);
    m_store =
        tagged(new QRadioButton(QStringLiteral("Store all &packets to disk, then restart capture"),
                                m_whenFull),
               105);
    m_fileLabel = tagged(new QLabel(QStringLiteral("File name:"), m_whenFull), 106);
    m_fileName = new QLabel(m_whenFull);
    m_fileName->setObjectName(QStringLiteral("FileName"));
    m_fileName->setTextFormat(Qt::PlainText);
    m_fileName->setAccessibleName(QStringLiteral("File name"));
    m_setFile = tagged(new QPushButton(QStringLiteral("Set &File..."), m_whenFull), 107);
    m_setFile->setAutoDefault(false);
    m_useLabel = tagged(new QLabel(QStringLiteral("Stop when files &use"), m_whenFull), 108);
    m_maxFile = tagged(new RangeSpinBox(m_whenFull, kMaxFileLow, kMaxFileHigh), 109);
    m_useLabel->setBuddy(m_maxFile);
    m_maxFile->setAccessibleName(QStringLiteral("Stop when files use (megabytes)"));
    m_megabytes = tagged(new QLabel(QStringLiteral("megabytes"), m_whenFull), 111);
    m_slicing = tagged(new QCheckBox(QStringLiteral("&Limit each packet to"), this), 112);
    m_slice = tagged(new RangeSpinBox(this, kSliceLow, kSliceHigh), 113);
    m_slice->setAccessibleName(QStringLiteral("Limit each packet to (bytes)"));
    m_bufferSize = tagged(new QLineEdit(this), 116);
    m_bufferSize->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]*")), this));
    m_bufferSize->setAlignment(Qt::AlignRight);
    m_bufferSize->setMaxLength(63);
    m_bufferSize->setFixedWidth(90);

    auto* groupGrid = new QGridLayout(m_whenFull);
    groupGrid->addWidget(m_discard, 0, 0, 1, 4);
    groupGrid->addWidget(m_overwrite, 1, 0, 1, 4);
    groupGrid->addWidget(m_store, 2, 0, 1, 4);
    auto* fileRow = new QHBoxLayout;
    fileRow->addSpacing(20);
    fileRow->addWidget(m_fileLabel);
    fileRow->addWidget(m_fileName);
    fileRow->addWidget(m_setFile);
    fileRow->addStretch(1);
    groupGrid->addLayout(fileRow, 3, 0, 1, 4);
    auto* useRow = new QHBoxLayout;
    useRow->addSpacing(20);
    useRow->addWidget(m_useLabel);
    useRow->addWidget(m_maxFile);
    useRow->addWidget(m_megabytes);
    useRow->addStretch(1);
    groupGrid->addLayout(useRow, 4, 0, 1, 4);

    auto* sliceRow = new QHBoxLayout;
    sliceRow->addWidget(m_slicing);
    sliceRow->addWidget(m_slice);
    sliceRow->addWidget(tagged(new QLabel(QStringLiteral("bytes"), this), 115));
    sliceRow->addStretch(1);

    auto* sizeRow = new QHBoxLayout;
    auto* sizeLabel = new QLabel(QStringLiteral("&Buffer size:"), this);
    sizeLabel->setBuddy(m_bufferSize);
    m_bufferSize->setAccessibleName(QStringLiteral("Buffer size (kilobytes)"));
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(m_bufferSize);
    sizeRow->addWidget(new QLabel(QStringLiteral("kilobytes"), this));
    sizeRow->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = tagged(buttons->addButton(QDialogButtonBox::Ok), 1);
    tagged(buttons->addButton(QDialogButtonBox::Cancel), 2);
    QPushButton* help = tagged(buttons->addButton(QDialogButtonBox::Help), 9);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { ShowHelpTopic(this, help_page::CaptureBufferOptions); });

    auto* all = new QVBoxLayout(this);
    all->addWidget(m_stop);
    all->addWidget(m_continuous);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(16);
    indented->addWidget(m_whenFull);
    all->addLayout(indented);
    all->addLayout(sliceRow);
    all->addLayout(sizeRow);
    all->addSpacing(6);
    all->addWidget(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);

    // Set-up from the store.
    const CaptureSettings settings = CaptureSettings::Load();
    (settings.stopWhenFull ? m_stop : m_continuous)->setChecked(true);
    if (settings.overwriteWhenFull)
        m_overwrite->setChecked(true);
    else
        (settings.discardWhenFull ? m_discard : m_store)->setChecked(true);
    m_maxFile->setValue(settings.maxFileMegabytes);
    showFileName(QString::fromStdString(settings.quickSaveFileName));
    m_slicing->setChecked(settings.slicingOn);
    m_slice->setValue(settings.sliceLength);
    m_bufferSize->setText(QString::number(settings.bufferKilobytes));

    connect(m_stop, &QRadioButton::clicked, this, [this] { groupRule(); });
    connect(m_continuous, &QRadioButton::clicked, this, [this] { groupRule(); });
    connect(m_discard, &QRadioButton::clicked, this, [this] { fileRule(); });
    connect(m_overwrite, &QRadioButton::clicked, this, [this] { fileRule(); });
    connect(m_store, &QRadioButton::clicked, this, [this] { fileRule(); });
    connect(m_slicing, &QCheckBox::clicked, this, [this] { sliceRule(); });
    connect(m_setFile, &QPushButton::clicked, this, [this] { SetFile(); });

    chooseQuickSaveFile = [this](QString& path) {
        TOpenSaveData data;
        data.filter = QStringLiteral("Pakscope Packet File (*.pkt)|*.pkt|");
        data.overwritePrompt = true;
        // A save dialog: its button says Save, and it asks before naming an existing file.
        TMyFileSaveDialog dialog(this, data, QStringLiteral("Save Captured Packets"));
        if (dialog.Execute() != 1)
            return false;
        path = data.fileName;
        return true;
    };

    groupRule();
    sliceRule();
}

void TCaptureOptionsDialog::groupRule() {
    // The group box is a container: disabling it would disable the file controls too, which
    // the file rule decides on its own. Only its frame and the two radio buttons follow here.
    const bool on = m_continuous->isChecked();
    m_whenFull->setProperty("groupEnabled", on);
    m_discard->setEnabled(on);
    m_overwrite->setEnabled(on);
    m_store->setEnabled(on);
    fileRule();
}

void TCaptureOptionsDialog::fileRule() {
    // Radio 105 alone decides: choosing 101 while 105 stays checked leaves the file controls on.
    const bool on = m_store->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_fileLabel), static_cast<QWidget*>(m_fileName),
                       static_cast<QWidget*>(m_setFile), static_cast<QWidget*>(m_useLabel),
                       static_cast<QWidget*>(m_maxFile), static_cast<QWidget*>(m_megabytes)})
        w->setEnabled(on);
}

void TCaptureOptionsDialog::sliceRule() {
    m_slice->setEnabled(m_slicing->isChecked());
}

void TCaptureOptionsDialog::SetFile() {
    QString chosen;
    if (!chooseQuickSaveFile || !chooseQuickSaveFile(chosen))
        return;
    DOSFname name(chosen.toStdString());
    name.setExtension(".PKT");
    // Stored at once, whether or not the dialog later ends with OK.
    CaptureSettings settings = CaptureSettings::Load();
    settings.quickSaveFileName = name.path();
    settings.Store();
    showFileName(QString::fromStdString(settings.quickSaveFileName));
}

void TCaptureOptionsDialog::showFileName(const QString& path) {
    // Long paths lose their middle; the tool tip keeps the whole.
    m_fileName->setText(m_fileName->fontMetrics().elidedText(path, Qt::ElideMiddle, 220));
    m_fileName->setToolTip(path);
    m_fileName->setAccessibleDescription(path);
}

bool TCaptureOptionsDialog::checkRange(QWidget* edit, const QString& text, Range range) {
    if (!edit->isEnabled())
        return true;
    bool ok = false;
    const long value = text.trimmed().toLong(&ok);
    if (ok && value >= range.low && value <= range.high)
        return true;
    char message[128];
    std::snprintf(message, sizeof message, "Value is not in the range %ld to %ld.", long(range.low),
                  long(range.high));
    notifier().showMessage(message, "Tracelet", NotifyIcon::Warning);
    edit->setFocus();
    return false;
}

void TCaptureOptionsDialog::accept() {
    if (!checkRange(m_maxFile, m_maxFile->cleanText(), {kMaxFileLow, kMaxFileHigh}) ||
        !checkRange(m_slice, m_slice->cleanText(), {kSliceLow, kSliceHigh}) ||
        !checkRange(m_bufferSize, m_bufferSize->text(), {kBufferLow, kBufferHigh}))
        return;

    CaptureSettings settings = CaptureSettings::Load();
    const long size = decimalValue(m_bufferSize->text());
    if (size != settings.bufferKilobytes) {
        // Unsaved packets get the question that can save them; otherwise the plain warning.
        const bool unsaved = m_view && m_view->unsavedPackets() > 0;
        if (unsaved && !m_view->mayDiscardPackets())
            return;
        if (!unsaved &&
            !notifier().askYesNo("Resizing the buffer will clear any\r\npackets currently in the "
                                 "buffer.\r\nDo you want to continue?",
                                 "Pakscope Warning"))
            return;
        settings.bufferKilobytes = int32_t(size);
    }
    settings.stopWhenFull = m_stop->isChecked();
    // Overwriting also stores "DiscardWhenFull" 1: a reader that does not know
    // "OverwriteWhenFull" sees the nearest policy it knows, which keeps no packet file either.
    settings.discardWhenFull = m_discard->isChecked() || m_overwrite->isChecked();
    settings.overwriteWhenFull = m_overwrite->isChecked();
    settings.maxFileMegabytes = int32_t(decimalValue(m_maxFile->cleanText()));
    settings.slicingOn = m_slicing->isChecked();
    settings.sliceLength = int32_t(decimalValue(m_slice->cleanText()));
    // Values of disabled edits are stored as they stand; only what changed is written.
    settings.Store();
    done(1);
}
