/*
 * Shows the filters of a set as a list sorted by name, each with a check box, and carries out the
 * list's commands. Rows and set indexes differ: an item carries a pointer to its filter, and
 * indexOf and rowForData translate between the two. Changes are made on the filter or the set,
 * then announced through the set; filterSetNotify adds, moves, refreshes or deletes the rows.
 * Since a row can move during such a call, methods that work on several filters gather them first
 * or search again from the top.
 */
#include "filteredit/filt_list_view.h"

#include "controls/ansi_text.h"
#include "controls/dialog_runner.h"
#include "controls/list_layout_window.h"
#include "filteredit/filt_edit.h"
#include "filteredit/filter_names.h"
#include "filters/filter.h"
#include "platform/preferences.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>

namespace {

// The list's sort order: names compared without regard to case.
bool nameBefore(const std::string& a, const std::string& b) {
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for letters beyond ASCII.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The grey box is this list's own sign: its tool tip says what it means and how to get it.
QString toolTipText(const Filter& filter) {
    // Follows the same flag that makes checkState answer kGreyed, so tip and box agree.
    if (filter.flags.exclude)
        return QObject::tr("Grey box: an exclusion. Packets this filter matches are left out.\n"
                           "Space unchecks it.");
    return QObject::tr("Space checks or unchecks the filter; Shift+Space or Ctrl+click checks it "
                       "as an exclusion (grey box): packets it matches are left out.");
}

} // namespace

FiltListView::FiltListView(TListLayoutWindow* layout, int id, FiltDoc& set,
                           const EnableFlag& accessor)
    : TMyListBox(layout, id), m_filters(set), m_accessor(accessor), m_layout(layout) {
    setObjectName(QStringLiteral("FilterList"));
    setAccessibleName(tr("Filters"));
    setupHook();
    set.attachView(this);
    fill();
}

FiltListView::~FiltListView() = default;

void FiltListView::fill() {
    clear();
    for (size_t i = 0; i < m_filters.count(); ++i) {
        Filter* f = m_filters.filter(i);
        // A removed filter can still be in the set with its flag set, so the number of rows may be
        // smaller than the count of the set.
        if (!f->flags.removed)
            addItem(f);
    }
}

int FiltListView::addItem(Filter* filter) {
    // The item goes after every item whose name sorts before or equal to it.
    int row = 0;
    // With alpha, Beta and gamma in the list, a new beta passes alpha and Beta and goes in at row
    // 2. Equal names thus stand in the order in which they were added.
    while (row < count() && !nameBefore(filter->name, filterAt(row)->name))
        ++row;
    QListWidgetItem* it = insertWithData(row, ansiToQt(filter->name), filter);
    it->setData(Qt::AccessibleTextRole, accessibleText(*filter));
    it->setData(Qt::ToolTipRole, toolTipText(*filter));
    return row;
}

// Brings one row up to date without moving it; filterSetNotify decides whether a renamed filter
// needs another place.
void FiltListView::refreshItem(int row) {
    QListWidgetItem* it = item(row);
    if (!it)
        return;
    const Filter* f = filterAt(row);
    it->setText(ansiToQt(f->name));
    it->setData(Qt::AccessibleTextRole, accessibleText(*f));
    it->setData(Qt::ToolTipRole, toolTipText(*f));
    // The check box and the attributes are painted from the filter and not from the item's data,
    // so the repaint is asked for here.
    viewport()->update(visualItemRect(it));
}

// Turns a set index into a row. An index outside the set gives -1, which covers the 65535 that
// edit sends to name no filter.
int FiltListView::rowOfIndex(int index) const {
    if (index < 0 || size_t(index) >= m_filters.count())
        return -1;
    return rowForData(m_filters.filter(size_t(index)));
}

void FiltListView::filterSetNotify(int32_t code, int32_t argument) {
    switch (code) {
    case vnFilterAdded:
        if (Filter* f = m_filters.filter(size_t(argument)); f && !f->flags.removed)
            addItem(f);
        break;
    case vnFilterRemoved:
        // takeItem hands the item over to the caller, so it is deleted here. The filter itself
        // belongs to the set and is not touched.
        if (const int row = rowOfIndex(argument); row >= 0)
            delete takeItem(row);
        break;
    case vnFilterChanged: {
        const int row = rowOfIndex(argument);
        if (row < 0) {
            // No item named (-1, 65535): the list stays as it is; only what a screen reader
            // says of the items is brought up to date.
            for (int r = 0; r < count(); ++r)
                item(r)->setData(Qt::AccessibleTextRole, accessibleText(*filterAt(r)));
            break;
        }
        Filter* f = filterAt(row);
        // The flag stays set after a rename; re-adding an item already in its place would only
        // lose its selection at every later change (a check-box click, say).
        const bool inPlace = (row == 0 || !nameBefore(f->name, filterAt(row - 1)->name)) &&
                             (row + 1 >= count() || !nameBefore(filterAt(row + 1)->name, f->name));
        // Renaming beta to delta between alpha and gamma puts gamma out of order, so the item is
        // taken out and added again after it. Renaming beta to bravo keeps the order, and the row
        // is just refreshed.
        if (f->flags.nameChanged && !inPlace) {
            delete takeItem(row);
            addItem(f);
        } else {
            refreshItem(row);
        }
        break;
    }
    case vnFilterListReset:
        fill();
        break;
    default:
        break;
    }
}

int FiltListView::checkState(const Filter& filter) const {
    // An exclusion is shown grey whatever the flag behind the accessor says.
    if (filter.flags.exclude)
        return kGreyed;
    return m_accessor.get(filter) ? kChecked : kUnchecked;
}

QString FiltListView::accessibleText(const Filter& filter) const {
    // Indexed by the result of checkState, so the order must follow kUnchecked, kChecked and
    // kGreyed.
    static const char* const kStates[] = {"not checked", "checked", "checked, excluded"};
    QString text = ansiToQt(filter.name) + QStringLiteral(", ") + tr(kStates[checkState(filter)]);
    const std::string attributes = filterAttributes(filter);
    if (!attributes.empty())
        text += QStringLiteral(", ") + QString::fromLatin1(attributes.c_str());
    return text;
}

QRect FiltListView::textArea(const QRect& itemRect) const {
    // Right of the check box (its right edge + 2), so the highlight never covers it.
    return itemRect.adjusted(15, 0, 0, 0);
}

// Paints a row column by column, with x moving on by each column's width. The column's data, not
// its position, selects the content: 0 is the check box with the name, 1 the attributes. Other
// columns stay blank but still take up their width.
void FiltListView::drawItem(QPainter& painter, int index, const QRect& r, bool selected) {
    const Filter* f = filterAt(index);
    if (!f)
        return;
    drawItemBackground(painter, index, r, selected);
    const int margin = 2 * painter.fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // A disabled list draws its names in the disabled text colour, not in the filters' colours.
    if (!selected && QWidget::isEnabled())
        painter.setPen(colorFromRef(FilterColor(f->colour)));
    // Kept because the grid lines change the painter's pen after each column; drawText sets it
    // back before writing.
    const QPen textPen = painter.pen();
    const int state = checkState(*f);
    const QPen gridPen(gridColor(), 1, Qt::SolidLine);
    const auto drawText = [&](const QRect& area, const QString& text) {
        if (area.width() <= 0)
            return;
        painter.setPen(textPen);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    };
    int x = r.left();
    for (int column = 0; column < m_layout->columnCount(); ++column) {
        const int w = m_layout->columnWidth(column);
        switch (m_layout->columnData(column)) {
        case 0: {
            // A QRect made from two points includes the second one, hence the 1 taken off: with x
            // 0, width 100 and margin 8 the cell ends at pixel 91 and is 92 wide.
            const QRect cell(QPoint(x, r.top()), QPoint(x + w - margin - 1, r.bottom()));
            const QRect box = checkBoxRect(cell);
            // The clip keeps the box from running into the next column when this one is very
            // narrow. save and restore limit it to the box.
            painter.save();
            painter.setClipRect(cell.intersected(r));
            drawCheckBox(painter, box.topLeft(), state);
            painter.restore();
            drawText(QRect(QPoint(box.right() + 1 + 4, r.top()), cell.bottomRight()),
                     ansiToQt(f->name));
            break;
        }
        case 1:
            drawText(QRect(QPoint(x + margin, r.top()), QPoint(x + w - margin - 1, r.bottom())),
                     QString::fromLatin1(filterAttributes(*f).c_str()));
            break;
        default:
            break;
        }
        if (showGridLines()) {
            painter.setPen(gridPen);
            painter.drawLine(x + w, r.top(), x + w, r.bottom());
        }
        x += w;
    }
}

// Returns whether the click hit a check box and was used up. The mouse handlers then skip the base
// class, which would change the selection.
bool FiltListView::checkBoxClick(QPoint point, bool ctrl) {
    const int row = itemUnder(point);
    if (row < 0)
        return false;
    if (!checkBoxRect(visualItemRect(item(row))).contains(point))
        return false;
    toggleCheck(row, ctrl);
    return true;
}

// Flips one filter's check; ctrl is also true for Shift+Space from the keyboard. Having at least
// one enabled filter moves the set from capturing everything to capturing what matches. Unchecking
// the last one does not switch the mode back here.
void FiltListView::toggleCheck(int row, bool ctrl) {
    Filter* f = filterAt(row);
    if (!f)
        return;
    const bool was = m_accessor.get(*f);
    m_accessor.set(*f, !was);
    // Ctrl while checking makes the filter count against a packet; every other click clears it.
    f->flags.exclude = !was && ctrl;
    m_filters.filterChanged(m_filters.indexOf(f));
    // The row is looked up again because the notification just sent may have moved the item or
    // taken it out.
    const int now = rowForData(f);
    if (now >= 0)
        refreshItem(now);
    // Counted with the enabled flag whatever flag this list shows.
    if (m_filters.countMembers(enableFlag()) >= 1 && m_filters.filterMode() == FiltDoc::kCaptureAll)
        m_filters.setFilterMode(FiltDoc::kCaptureMatching);
}

void FiltListView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so that it does not count as a modifier in the comparison below.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        // The current row may differ from the selected ones; the selection is used only when no
        // row is current.
        const int row = currentRow() >= 0 ? currentRow() : firstSelectedRow();
        if (row >= 0)
            toggleCheck(row, modifiers == Qt::ShiftModifier);
        event->accept();
        return;
    }
    TMyListBox::keyPressEvent(event);
}

void FiltListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        checkBoxClick(event->position().toPoint(), event->modifiers() & Qt::ControlModifier)) {
        event->accept(); // the selection does not change
        return;
    }
    TMyListBox::mousePressEvent(event);
}

void FiltListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        TMyListBox::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // The second press of a quick pair arrives here and not in mousePressEvent. Without this test,
    // rapid clicks on a check box would lose every second one and open the editor.
    if (checkBoxClick(point, event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        return;
    }
    const int row = itemUnder(point);
    if (row < 0)
        return;
    setUpdatesEnabled(false);
    // edit goes through the whole selection, so it is first cut down to the row that was clicked.
    clearSelection();
    item(row)->setSelected(true);
    setUpdatesEnabled(true);
    viewport()->update();
    event->accept();
    edit();
}

int FiltListView::firstSelectedRow() const {
    for (int r = 0; r < count(); ++r) {
        if (item(r)->isSelected())
            return r;
    }
    return -1;
}

// Adds the filter to the selection. NoUpdate lets it become the current item without deselecting
// the others, which duplicate needs when it selects several copies. A filter that has no row is
// ignored.
void FiltListView::selectFilter(const Filter* filter) {
    const int row = rowForData(filter);
    if (row < 0)
        return;
    item(row)->setSelected(true);
    setCurrentItem(item(row), QItemSelectionModel::NoUpdate);
    scrollToItem(item(row));
}

void FiltListView::add() {
    for (;;) {
        // The new filter is owned here until it is accepted. If the dialog is cancelled, it is
        // deleted on return and the set has never seen it.
        auto f = std::make_unique<Filter>("New Filter", &m_filters);
        int result;
        {
            FiltEdit dialog(window(), *f, true);
            result = runDialog(dialog);
        }
        if (result != FiltEdit::kOk && result != FiltEdit::kAddMore)
            return;
        m_filters.addFilter(std::move(f));
        // Relies on the set putting a new filter at its end.
        selectFilter(m_filters.filter(m_filters.count() - 1));
        if (result != FiltEdit::kAddMore)
            return;
    }
}

void FiltListView::edit() {
    const Filter* last = nullptr;
    bool anyStored = false;
    // Each row is deselected before its dialog opens, so the search for the next selected row
    // comes to an end. It starts from the top every time because a rename can move rows. Cancel
    // ends the whole run and leaves the remaining rows selected.
    for (int row = firstSelectedRow(); row >= 0; row = firstSelectedRow()) {
        item(row)->setSelected(false);
        Filter* f = filterAt(row);
        last = f;
        // The dialog works on a copy, so the filter in the set keeps its old values until OK. The
        // assignment afterwards writes into the same object, and the pointers held by the items
        // stay valid.
        Filter copy(*f);
        int result;
        {
            FiltEdit dialog(window(), copy, false);
            result = runDialog(dialog);
        }
        if (result != FiltEdit::kOk)
            break;
        m_filters.setDirty(true);
        *f = copy;
        m_filters.filterChanged(m_filters.indexOf(f));
        anyStored = true;
    }
    // The filter edited last, stored or not, was deselected by the loop and is selected again
    // here.
    if (last)
        selectFilter(last);
    if (!anyStored && count() > 0)
        m_filters.filterChanged(65535); // names no filter: listeners rebuild what depends on them
}

void FiltListView::duplicate() {
    // Copies are added at the end of the set, so those from this index on are the new ones. They
    // come in unselected, so the loop does not copy a copy; they are selected once it is done.
    const size_t first = m_filters.count();
    for (int row = firstSelectedRow(); row >= 0; row = firstSelectedRow()) {
        item(row)->setSelected(false);
        auto copy = std::make_unique<Filter>(*filterAt(row));
        copy->name += " copy";
        m_filters.addFilter(std::move(copy));
    }
    for (size_t i = first; i < m_filters.count(); ++i)
        selectFilter(m_filters.filter(i));
}

void FiltListView::remove() {
    // The indexes are gathered first because each removal takes a row out, which would upset a
    // loop still counting rows.
    std::vector<int> indexes;
    for (int r = 0; r < count(); ++r) {
        if (item(r)->isSelected())
            indexes.push_back(m_filters.indexOf(filterAt(r)));
    }
    for (int index : indexes)
        m_filters.removeFilter(index);
}

void FiltListView::check(bool on) {
    // Pointers are gathered and not rows, since the notification after each change may move an
    // item.
    std::vector<Filter*> chosen;
    for (int r = 0; r < count(); ++r) {
        if (item(r)->isSelected())
            chosen.push_back(filterAt(r));
    }
    for (Filter* f : chosen) {
        m_accessor.set(*f, on);
        m_filters.filterChanged(m_filters.indexOf(f));
    }
}

void FiltListView::uncheckAll() {
    // Takes every listed filter, selected or not, and gathers them first for the same reason as
    // check.
    std::vector<Filter*> all;
    all.reserve(count());
    for (int r = 0; r < count(); ++r)
        all.push_back(filterAt(r));
    for (Filter* f : all) {
        m_accessor.set(*f, false);
        m_filters.filterChanged(m_filters.indexOf(f));
    }
}

bool FiltListView::commandEnabled(int id) const {
    const int selected = int(selectedItems().size());
    switch (id) {
    case kCmdSelectAll:
        // False when everything is selected already, and for an empty list, where 0 is not less
        // than 0.
        return selected < count();
    case kEdit:
    case kDuplicate:
        // Exactly one row is required here, although edit and duplicate themselves can work
        // through several.
        return selected == 1;
    case kRemove:
    case kDeleteKey:
    case kCheck:
    case kUncheck:
        return selected >= 1;
    case kAdd:
    case kInsertKey:
    case kUncheckAll:
    case kImport:
    case kExport:
        return true;
    default:
        return TMyListBox::commandEnabled(id);
    }
}

bool FiltListView::command(int id) {
    // The state is tested again here, so a command that arrives while it is disabled does nothing
    // and reports false.
    if (!commandEnabled(id))
        return false;
    switch (id) {
    case kCmdSelectAll:
        setUpdatesEnabled(false);
        selectAll();
        setUpdatesEnabled(true);
        viewport()->update();
        return true;
    case kAdd:
    case kInsertKey:
        add();
        return true;
    case kEdit:
        edit();
        return true;
    case kDuplicate:
        duplicate();
        return true;
    case kRemove:
    case kDeleteKey:
        remove();
        return true;
    case kCheck:
        check(true);
        return true;
    case kUncheck:
        check(false);
        return true;
    case kUncheckAll:
        uncheckAll();
        return true;
    case kImport:
    case kExport:
        // Import and export are not done by the list; whoever is connected to the signal gets the
        // command id.
        emit forwarded(id);
        return true;
    default:
        return TMyListBox::command(id);
    }
}
