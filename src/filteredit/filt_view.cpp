/*
 * Builds and runs the single filters window over one filter set. User input goes to the list's
 * command flow or, for the mode buttons, straight to the set; the set answers through
 * filterSetNotify, which calls refresh for added or changed filters and modeSync for a new mode.
 * refresh can itself reset the mode, so the two are linked through the set and not by a direct
 * call. The constructor places everything in dialog units and records the template size;
 * layoutButtons then derives the list and button geometry from that size at each resize. Closing
 * hides the window, and open brings the same object back.
 */
#include "filteredit/filt_view.h"

#include "controls/accessibility.h"
#include "controls/dialog_runner.h"
#include "controls/dialog_units.h"
#include "controls/file_dialogs.h"
#include "controls/list_layout_window.h"
#include "controls/message_box.h"
#include "filteredit/filt_list_view.h"
#include "filters/filter_file.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

namespace {

// Set by the constructor and cleared by the destructor; it stays set while the window is merely
// hidden.
FiltView* g_filtersWindow = nullptr;

// The order matters: button() finds an entry as id - 105, index 1 is the default Edit button, and
// refresh ties indexes 1 to 3 to the selection. x is in dialog units.
const struct {
    int id;
    const char* text;
    int x;
} kButtons[4] = {
    {105, "&Add...", 0}, {106, "&Edit...", 51}, {107, "&Duplicate", 101}, {108, "&Remove", 152}};

// The ids are those of FiltListView::Command; a null text stands for a separator.
const struct {
    int id;
    const char* text;
} kMenuItems[] = {{2400, "&Add..."},    {2401, "&Edit..."},     {2402, "&Duplicate"},
                  {2403, "&Remove"},    {0, nullptr},           {2404, "&Check"},
                  {2405, "&Uncheck"},   {2406, "U&ncheck All"}, {0, nullptr},
                  {2407, "&Import..."}, {2408, "E&xport..."}};

// A file chooser that Qt places over the filters window, with the columns of the program's.
QString chooseFilterFile(QWidget* owner, bool save) {
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QObject::tr("Pakscope Filters (*.flt)"));
    // Completes a name typed without an extension, so "web" is saved as "web.flt".
    dialog.setDefaultSuffix(QStringLiteral("flt"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    fitFileColumns(dialog);
    // An empty path means nothing was chosen; both callers stop on it.
    if (runDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

FiltView* FiltView::instance() {
    return g_filtersWindow;
}

FiltView* FiltView::open(FiltDoc& set) {
    // The set passed in counts only when a window is made; an existing window stays on the set it
    // was built with.
    FiltView* view = g_filtersWindow ? g_filtersWindow : new FiltView(set);
    view->showNormal();
    view->raise();
    view->activateWindow();
    return view;
}

FiltView::FiltView(FiltDoc& set, QWidget* parent) : QWidget(parent, Qt::Window), m_filters(set) {
    g_filtersWindow = this;
    setObjectName(QStringLiteral("FilterView"));
    ExposeAsWindow(this);
    setWindowTitle(tr("Filters"));
    setAccessibleName(tr("Filters"));
    // The object must outlive a close, because g_filtersWindow still points to it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const DialogUnits du(font());

    m_modeBox = new QGroupBox(tr("Filter mode"), this);
    du.place(m_modeBox, 7, 4, 186, 50);
    const char* const modeTexts[3] = {"&Capture all packets (ignore all filters)",
                                      "Capture only packets &matching checked filters",
                                      "Capture packets &not matching checked filters"};
    for (int mode = 0; mode < 3; ++mode) {
        m_modes[mode] = new QRadioButton(tr(modeTexts[mode]), this);
        // The template's 162 units are a minimum; a wider font or translation grows the button to
        // its size hint.
        QRect r = du.rect(14, 14 + 12 * mode, 162, 12);
        r.setWidth(std::max(r.width(), m_modes[mode]->sizeHint().width()));
        m_modes[mode]->setGeometry(r);
        // clicked fires on a click but not on setChecked, so modeSync can move the mark without
        // writing the mode back to the set.
        connect(m_modes[mode], &QRadioButton::clicked, this,
                [this, mode] { m_filters.setFilterMode(mode); });
    }
    // The mode box holds its longest text; the window is never narrower than the template.
    const int modeRight = std::max({m_modes[0]->geometry().right(), m_modes[1]->geometry().right(),
                                    m_modes[2]->geometry().right()}) +
                          du.x(7);
    m_modeBox->setFixedWidth(std::max(m_modeBox->width(), modeRight - m_modeBox->x()));

    // The list layout window takes the place of static 104.
    m_layout = new TListLayoutWindow(this);
    du.place(m_layout, 0, 61, 200, 142);
    m_layout->createHeader();
    m_list = new FiltListView(m_layout, TListLayoutWindow::kListId, set, enableFlag());
    m_layout->attachList(m_list);
    // "Attributes" is 80 pixels at the template's font (53 dialog units), "Filter" the rest.
    const int attributesWidth = du.x(53);
    const int listWidth = m_layout->contentsRect().width();
    // The list starts with about 200 - 53 = 147 units for the name; the lower bound keeps that
    // column at least as wide as "Attributes".
    m_layout->addColumn(tr("Filter"), std::max(listWidth - attributesWidth, attributesWidth), 0);
    m_layout->addColumn(tr("Attributes"), attributesWidth, 1);

    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = new QPushButton(tr(kButtons[i].text), this);
        du.place(m_buttons[i], kButtons[i].x, 205, 47, 14);
    }
    // Qt acts on a default button only inside a QDialog, so in this plain widget keyPressEvent has
    // to supply the Enter key.
    m_buttons[1]->setDefault(true);
    connect(m_buttons[0], &QPushButton::clicked, m_list, &FiltListView::add);
    connect(m_buttons[1], &QPushButton::clicked, m_list, &FiltListView::edit);
    connect(m_buttons[2], &QPushButton::clicked, m_list, &FiltListView::duplicate);
    connect(m_buttons[3], &QPushButton::clicked, m_list, &FiltListView::remove);
    connect(m_layout, &TListLayoutWindow::listSelectionChanged, this, &FiltView::refresh);
    // Forwarded commands other than import and export are dropped. The receiver check runs at each
    // import, so a connection made after construction still takes it over.
    connect(m_list, &FiltListView::forwarded, this, [this](int command) {
        if (command == FiltListView::kExport)
            exportFilters();
        else if (command != FiltListView::kImport)
            return;
        else if (isSignalConnected(QMetaMethod::fromSignal(&FiltView::importRequested)))
            emit importRequested();
        else
            importFilters();
    });

    // The program's accelerators: Insert adds, Delete removes; Ctrl+A and Ctrl+D select.
    const auto key = [this](const QKeySequence& sequence, int command) {
        auto* shortcut = new QShortcut(sequence, this);
        // Window context makes the keys work whichever child of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, command] { m_list->command(command); });
    };
    key(QKeySequence(Qt::Key_Insert), FiltListView::kInsertKey);
    key(QKeySequence(Qt::Key_Delete), FiltListView::kDeleteKey);
    key(QKeySequence(Qt::CTRL | Qt::Key_A), TMyListBox::kCmdSelectAll);
    key(QKeySequence(Qt::CTRL | Qt::Key_D), TMyListBox::kCmdDeselectAll);

    buildMenu();
    // Each call puts its second widget right after its first, so the pairs must follow one another
    // as a chain.
    setTabOrder(m_modes[0], m_modes[1]);
    setTabOrder(m_modes[1], m_modes[2]);
    setTabOrder(m_modes[2], m_list);
    setTabOrder(m_list, m_buttons[0]);
    for (int i = 0; i < 3; ++i)
        setTabOrder(m_buttons[i], m_buttons[i + 1]);

    // Both sizes must be set before the resize below: layoutButtons does nothing while the width
    // is 0 and measures its bottom gaps from the height. The buttons end at 205 + 14 = 219 units,
    // which leaves 4 below them.
    m_templateWidth = std::max(du.x(200), m_modeBox->geometry().right() + du.x(7));
    m_templateHeight = du.y(223); // the buttons' bottom plus a small margin
    setMinimumSize(m_templateWidth * 3 / 4, m_templateHeight * 3 / 4);
    resize(m_templateWidth, m_templateHeight);
    set.attachView(this);
    // Takes over the set's present state once; later changes arrive through filterSetNotify.
    refresh();
    modeSync();
}

FiltView::~FiltView() {
    // The constructor is public, so a later window may have replaced the pointer; only the one it
    // names clears it.
    if (g_filtersWindow == this)
        g_filtersWindow = nullptr;
}

QPushButton* FiltView::button(int id) const {
    return id >= 105 && id <= 108 ? m_buttons[id - 105] : nullptr;
}

QString FiltView::headerText() const {
    return m_layout->columnText(0);
}

void FiltView::buildMenu() {
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("menu2400"));
    for (const auto& entry : kMenuItems) {
        if (!entry.text) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(tr(entry.text));
        // updateMenu reads the id back from here to ask the list whether the command is enabled.
        action->setData(entry.id);
        const int command = entry.id;
        connect(action, &QAction::triggered, this, [this, command] { m_list->command(command); });
    }
    m_list->setContextMenu(m_menu);
    // Enabling is worked out each time the menu is about to show, so it needs no upkeep when the
    // selection changes.
    connect(m_list, &TMyListBox::contextMenuAboutToShow, this, &FiltView::updateMenu);
}

void FiltView::updateMenu() {
    for (QAction* action : m_menu->actions()) {
        if (!action->isSeparator())
            action->setEnabled(m_list->commandEnabled(action->data().toInt()));
    }
}

void FiltView::filterSetNotify(int32_t code, int32_t) {
    switch (code) {
    case vnFilterAdded:
    case vnFilterChanged:
        refresh();
        break;
    case vnFilterModeChanged:
        modeSync();
        break;
    default:
        break;
    }
}

// Brings the mode buttons, header and command buttons in line with the number of checked filters.
// Modes 1 and 2 need at least one: if the last is unchecked in mode 1, the set goes back to
// capture all, both buttons are disabled and the header reads "Filter"; with three it reads
// "Filter (3 active)". The mode change is notified under its own code, which leads to modeSync and
// not back here.
void FiltView::refresh() {
    const int active = m_filters.countMembers(enableFlag());
    if (active == 0 && m_filters.filterMode() != FiltDoc::kCaptureAll)
        m_filters.setFilterMode(FiltDoc::kCaptureAll);
    m_modes[1]->setEnabled(active >= 1);
    m_modes[2]->setEnabled(active >= 1);
    m_layout->setColumnText(0, active == 0 ? tr("Filter") : tr("Filter (%1 active)").arg(active));
    const bool selected = !m_list->selectedItems().isEmpty();
    // Starts at 1 because Add needs no selection.
    for (int i = 1; i < 4; ++i)
        m_buttons[i]->setEnabled(selected);
}

void FiltView::modeSync() {
    // The clamp keeps the value a valid index into m_modes; a mode of 5 would mark the last
    // button.
    const int mode = std::clamp(m_filters.filterMode(), 0, 2);
    if (m_modes[mode]->isChecked())
        return;
    m_modes[mode]->setChecked(true);
}

void FiltView::exportFilters() {
    const QString path = chooseFilterFile(this, true);
    if (path.isEmpty())
        return;
    // The :: is needed, as the member function of the same name hides the free one.
    if (!::exportFilters(m_filters, QFile::encodeName(path).toStdString()))
        showMessageBox(this, tr("The filters could not be written to %1.").arg(path), tr("Error"),
                       QMessageBox::Critical);
}

void FiltView::importFilters() {
    const QString path = chooseFilterFile(this, false);
    if (!path.isEmpty())
        ::importFilters(m_filters, QFile::encodeName(path).toStdString());
}

// The first activation is not minimised and restored as on the original system: a window manager
// may take the two requests in either order and leave the window minimised, so that the first
// Ctrl+M of a run seemed to do nothing.
void FiltView::closeEvent(QCloseEvent* event) {
    // The window lives on with its list, selection and column widths; the next Filters command
    // shows it again.
    hide();
    // Ignoring the event stops Qt from carrying out the close itself, so close() returns false
    // although the window is gone from view.
    event->ignore();
}

void FiltView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out so that it counts as plain;
    // Ctrl+Enter and the like go on to the base class. Plain Enter is consumed even while Edit is
    // disabled.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_buttons[1]->isEnabled())
            m_buttons[1]->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FiltView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

// The list takes the spare height and the buttons share the width. Heights below the list are
// fixed: 223 - 205 = 18 units from button top to window bottom, and 223 - 203 = 20 from list
// bottom.
void FiltView::layoutButtons() {
    if (m_templateWidth <= 0)
        return;
    const DialogUnits du(font());
    // The list keeps its right and bottom margins to the window edges.
    const int listTop = du.y(61);
    const int buttonHeight = du.y(14);
    const int bottomGap = m_templateHeight - du.y(205); // button top to window bottom
    const int buttonTop = height() - bottomGap;
    const int listBottomGap = m_templateHeight - du.y(61 + 142);
    // The lower bound avoids a negative height when the window is shorter than the fixed parts.
    m_layout->setGeometry(0, listTop, width(), std::max(0, height() - listBottomGap - listTop));
    // Each button keeps its left and right edges at the template's share of the width.
    const int templateWidth = du.x(200);
    // Both edges are scaled, not the width: in a window 400 units wide, Edit runs from 102 to 196
    // instead of 51 to 98. Multiplying before dividing keeps the integer result exact to the
    // pixel.
    for (int i = 0; i < 4; ++i) {
        const int left = du.x(kButtons[i].x) * width() / templateWidth;
        const int right = du.x(kButtons[i].x + 47) * width() / templateWidth;
        m_buttons[i]->setGeometry(left, buttonTop, right - left, buttonHeight);
    }
}
