/*
 * Runs the dialog that edits a filter's offset rows. The constructor lays out sixteen fixed rows
 * of widgets, fills them from the caller's vector and keeps a reference to that vector, which must
 * therefore outlive the dialog. The validators restrict little while the user types; the real
 * tests come with OK, where accept() runs checkRows() and, if that passes, storeRows(), which
 * rebuilds the vector from the edits. A failed check or Cancel leaves the vector as it was.
 */
#include "filteredit/offset_edit.h"

#include "controls/ansi_text.h"
#include "controls/dialog_units.h"
#include "controls/help_viewer.h"
#include "controls/message_box.h"
#include "protocols/media_spec.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <sstream>

// The two prefix characters are skipped independently, so "0x1F", "x1F", "1F" and a bare "0x" all
// pass. Only one leading zero is skipped before the "x": in "00x1" the second zero ends the prefix
// and the "x" then fails as a digit.
bool HexValidator::isValidText(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    if (i < text.size() && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')))
        ++i;
    for (; i < text.size(); ++i) {
        if (!isxdigit(text[i].toLatin1()) || text[i].unicode() > 0x7F)
            return false;
    }
    return true;
}

// Never answers Acceptable: Invalid makes the line edit refuse the keystroke, while Intermediate
// lets it stand without vouching for the number. Signs in odd places such as "12+3" get through
// here; the range itself is tested by offsetInRange() on OK.
QValidator::State RangeTypingValidator::validate(QString& text, int&) const {
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-'))
            return Invalid;
    }
    return Intermediate;
}

namespace {

// No padding and lower-case digits: 5 gives "0x5" and 255 gives "0xff". The user may type capitals
// instead, which is why fitNumberFields() measures both spellings.
QString hexText(unsigned value) {
    return QStringLiteral("0x") + QString::number(value, 16);
}

// The platform's range check of an offset edit: the number its leading sign and digits make
// (0 when there are none, so an empty row passes) must lie from 0 to 2048.
bool offsetInRange(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    long long value = 0;
    // Reading stops at the first character that is not a digit, so "12+3" counts as 12. Leaving as
    // soon as the value passes the limit also keeps it from overflowing, however many digits
    // follow.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value > OffsetEdit::kMaxOffsetText)
            return false;
    }
    // A minus sign is refused only before a number above zero: "-0" passes, "-5" does not.
    return !(negative && value > 0);
}

// Lets the stream readers of the protocol code work on an edit's text; whatever the reader leaves
// unread in the stream is dropped.
int readWith(int (*reader)(std::istream&), const QString& text) {
    std::istringstream in(qtToAnsi(text));
    return reader(in);
}

} // namespace

OffsetEdit::OffsetEdit(QWidget* owner, std::vector<OFilter>& rows) : QDialog(owner), m_rows(rows) {
    setWindowTitle(tr("Offset Filter"));
    setObjectName(QStringLiteral("OffsetEdit"));
    const DialogUnits du(font());
    const struct {
        const char* text;
        int x, w;
    } titles[] = {{"Active", 8, 26},
                  {"Name", 78, 32},
                  {"Offset", 164, 21},
                  {"Mask", 188, 20},
                  {"Value", 211, 22}};
    std::array<QLabel*, 5> titleLabels{};
    for (size_t i = 0; i < titleLabels.size(); ++i) {
        const auto& t = titles[i];
        auto* label = new QLabel(tr(t.text), this);
        // The template's width is only a minimum, so a longer translation or a wider font does not
        // cut the title off.
        QRect r = du.rect(t.x, 3, t.w, 10);
        r.setWidth(std::max(r.width(), label->sizeHint().width()));
        label->setGeometry(r);
        titleLabels[i] = label;
    }
    // Created before the row widgets, so it lies behind them; siblings made later are stacked on
    // top.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    du.place(frame, 7, 13, 229, 229);

    // Row 0 has the template's places; each further row lies one row height plus 2 pixels lower.
    const int rowStep = du.y(12) + 2;
    for (int row = 0; row < kRows; ++row) {
        const int dy = row * rowStep;
        const QString number = QString::number(row + 1);
        // The widgets of a row are created from left to right because Qt's default tab order
        // follows creation.
        m_active[size_t(row)] = new QCheckBox(this);
        m_active[size_t(row)]->setGeometry(du.rect(14, 19, 9, 12).translated(0, dy));
        m_active[size_t(row)]->setAccessibleName(tr("Row %1 active").arg(number));
        const auto edit = [&](int x, int w, const QString& name) {
            auto* e = new QLineEdit(this);
            e->setGeometry(du.rect(x, 19, w, 12).translated(0, dy));
            e->setAccessibleName(name.arg(number));
            e->setMaxLength(15);
            return e;
        };
        m_names[size_t(row)] = edit(26, 135, tr("Row %1 name"));
        m_names[size_t(row)]->setMaxLength(255);
        m_offsets[size_t(row)] = edit(164, 20, tr("Row %1 offset"));
        m_offsets[size_t(row)]->setValidator(new RangeTypingValidator(m_offsets[size_t(row)]));
        m_masks[size_t(row)] = edit(187, 20, tr("Row %1 mask"));
        m_masks[size_t(row)]->setValidator(new HexValidator(m_masks[size_t(row)]));
        m_values[size_t(row)] = edit(210, 20, tr("Row %1 value"));
        m_values[size_t(row)]->setValidator(new HexValidator(m_values[size_t(row)]));
    }
    // Needs every row in place, since it moves the fields of all sixteen; it changes only
    // horizontal places, so the heights worked out below do not depend on it.
    fitNumberFields(titleLabels);
    // The frame grows with the sixteen rows; the buttons sit below it.
    const int framesBottom = du.y(19) + kRows * rowStep + du.y(4);
    frame->setGeometry(du.x(7), du.y(13), du.x(229), framesBottom - du.y(13));
    const int buttonsTop = framesBottom + du.y(7);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du.x(78), buttonsTop, du.x(50), du.y(14));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setGeometry(du.x(132), buttonsTop, du.x(50), du.y(14));
    auto* help = new QPushButton(tr("Help"), this);
    help->setGeometry(du.x(186), buttonsTop, du.x(50), du.y(14));
    setFixedSize(du.x(243), buttonsTop + du.y(21));
    connect(ok, &QPushButton::clicked, this, &OffsetEdit::accept);
    connect(cancel, &QPushButton::clicked, this, &OffsetEdit::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { ShowHelpTopic(this, help_page::OffsetFilter); });

    // Rows past the end of the vector keep empty edits and a clear box, which storeRows() later
    // leaves out.
    const size_t shown = std::min<size_t>(m_rows.size(), kRows);
    for (size_t i = 0; i < shown; ++i) {
        const OFilter& r = m_rows[i];
        m_active[i]->setChecked(r.active());
        m_names[i]->setText(ansiToQt(r.name));
        m_offsets[i]->setText(QString::number(r.offset));
        m_values[i]->setText(hexText(r.value));
        m_masks[i]->setText(hexText(r.mask));
    }
}

// The template's number fields are narrower than "2048" or "0xFF" and a cursor in most fonts:
// they widen to their longest value, keep their right edge, and the name field gives the room.
void OffsetEdit::fitNumberFields(const std::array<QLabel*, 5>& titles) {
    // Row 0 stands for all rows, as every number field was made with the same width.
    QLineEdit* sample = m_offsets[0];
    QStyleOptionFrame option;
    option.initFrom(sample);
    option.lineWidth = sample->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, sample);
    const QFontMetrics metrics = sample->fontMetrics();
    const int text = std::max({metrics.horizontalAdvance(QStringLiteral("2048")),
                               metrics.horizontalAdvance(QStringLiteral("0xFF")),
                               metrics.horizontalAdvance(QStringLiteral("0xff"))});
    // The line edit's own margins on either side of its text, and room for the cursor.
    const int needed = sample->style()
                           ->sizeFromContents(QStyle::CT_LineEdit, &option,
                                              QSize(text + 2 * 2 + 4, sample->height()), sample)
                           .width();
    const int width = std::max(sample->width(), needed);
    if (width == sample->width())
        return;
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1 here and below. The
    // columns are then placed from right to left: with a right edge of 399, a width of 60 and a
    // gap of 4, value starts at 340, mask at 276 and offset at 212.
    const int gap = m_masks[0]->x() - m_offsets[0]->geometry().right() - 1;
    const int right = m_values[0]->geometry().right();
    const int valueLeft = right + 1 - width;
    const int maskLeft = valueLeft - gap - width;
    const int offsetLeft = maskLeft - gap - width;
    for (int row = 0; row < kRows; ++row) {
        const size_t r = size_t(row);
        const int y = m_offsets[r]->y();
        const int h = m_offsets[r]->height();
        m_offsets[r]->setGeometry(offsetLeft, y, width, h);
        m_masks[r]->setGeometry(maskLeft, y, width, h);
        m_values[r]->setGeometry(valueLeft, y, width, h);
        QRect name = m_names[r]->geometry();
        // Only the right edge moves, so the name gets narrower. In the example above it ends at
        // 207, leaving the 4 pixels from 208 to 211 free.
        name.setRight(offsetLeft - gap - 1);
        m_names[r]->setGeometry(name);
    }
    // The titles stay over their columns.
    titles[2]->move(offsetLeft, titles[2]->y());
    // The indexes follow the order of the constructor's title table (2 offset, 3 mask, 4 value); a
    // change there must be made here too.
    titles[3]->move(maskLeft, titles[3]->y());
    titles[4]->move(valueLeft, titles[4]->y());
}

// Goes row by row, offset before mask before value, and stops at the first bad field, so the user
// sees one message at a time. Rows that are not active are checked as well.
bool OffsetEdit::checkRows() {
    for (int row = 0; row < kRows; ++row) {
        QLineEdit* offset = m_offsets[size_t(row)];
        if (!offsetInRange(offset->text())) {
            showMessageBox(this,
                           tr("Value is not in the range %1 to %2.").arg(0).arg(kMaxOffsetText),
                           QString(), QMessageBox::Critical);
            // Set after the box has closed, so that the user lands in the field to correct.
            offset->setFocus(Qt::OtherFocusReason);
            return false;
        }
        // This is the only place where hex text is judged, because HexValidator lets everything
        // through during typing.
        for (QLineEdit* hex : {m_masks[size_t(row)], m_values[size_t(row)]}) {
            if (!HexValidator::isValidText(hex->text())) {
                showMessageBox(QApplication::activeWindow() ? QApplication::activeWindow() : this,
                               tr("Not a valid hex number"), tr("Error"), QMessageBox::Critical);
                hex->setFocus(Qt::OtherFocusReason);
                return false;
            }
        }
    }
    return true;
}

// Expects checkRows() to have passed. The list is built anew from the edits, so blank rows close
// up: if only rows 1 and 3 are filled, they become entries 0 and 1.
void OffsetEdit::storeRows() {
    m_rows.clear();
    for (size_t i = 0; i < kRows; ++i) {
        const QString name = m_names[i]->text().left(255);
        const QString offset = m_offsets[i]->text().left(15);
        const QString value = m_values[i]->text().left(15);
        const QString mask = m_masks[i]->text().left(15);
        const bool active = m_active[i]->isChecked();
        // A ticked box alone is enough to keep a row, even when all its texts are empty.
        if (!active && name.isEmpty() && offset.isEmpty() && value.isEmpty() && mask.isEmpty())
            continue;
        // The stored limit is lower than the one checkRows() allows: a reader result of 2000
        // passes there and is stored as 1518.
        OFilter row;
        row.name = qtToAnsi(name);
        // A wildcard or nothing readable counts as 0; the reader takes at most two hex digits.
        row.offset =
            uint32_t(std::clamp(readWith(readDecimalComponent, offset), 0, int(kMaxOffset)));
        // The clamp has to come before the cast: a negative result such as -1 would otherwise turn
        // into 255.
        row.value = uint8_t(std::clamp(readWith(readHexComponent, value), 0, 255));
        row.mask = uint8_t(std::clamp(readWith(readHexComponent, mask), 0, 255));
        row.flags = active ? OFilter::kActive : 0;
        m_rows.push_back(std::move(row));
    }
}

// Returning without done() keeps the dialog open with the typed texts intact. Nothing is stored
// until all rows have passed, so the caller never gets half of the changes.
void OffsetEdit::accept() {
    if (!checkRows())
        return;
    storeRows();
    done(kOk);
}

// Escape and the window's close button arrive here too. The result is 2, not QDialog's usual 0 for
// a rejected dialog, so callers must compare with kCancel rather than test for zero.
void OffsetEdit::reject() {
    done(kCancel);
}
