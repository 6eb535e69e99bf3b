/*
 * Stacks a column header over a list inside one frame and keeps the two in step. The header's
 * sections come from a model with columns but no rows; their summed widths become the list's
 * horizontal extent, and the list's horizontal scroll value shifts the header. Width changes
 * arrive through sectionResized: with the mouse button up they reach the list at once, during a
 * drag they only move a line, and the release applies them. Layout needs both header and list, so
 * it does nothing until both exist.
 */
#include "controls/list_layout_window.h"

#include "controls/my_list_box.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

TListLayoutWindow::TListLayoutWindow(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Focus given to the window passes to the list (its focus proxy); the list is the Tab stop.
    setFocusPolicy(Qt::NoFocus);
}

QHeaderView* TListLayoutWindow::createHeader() {
    if (m_header)
        return m_header;
    m_columns = new QStandardItemModel(0, 0, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setObjectName(QStringLiteral("header200"));
    m_header->setModel(m_columns);
    m_header->setSectionsClickable(true);
    m_header->setStretchLastSection(false);
    m_header->setMinimumSectionSize(0); // a column may shrink to nothing, never below
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setFocusPolicy(Qt::NoFocus);
    // Mouse events go to the header's viewport, not to the header itself, so the filter that
    // tracks the button sits there.
    m_header->viewport()->installEventFilter(this);
    connect(m_header, &QHeaderView::sectionClicked, this, &TListLayoutWindow::headerClicked);
    connect(m_header, &QHeaderView::sectionResized, this,
            [this](int column, int, int) { trackTo(column); });
    return m_header;
}

// The list must not be null, since its signals and viewport are used right away. Columns may have
// been added before, hence the extent and layout at the end.
void TListLayoutWindow::attachList(TMyListBox* list) {
    m_list = list;
    setFocusProxy(list);
    connect(list, &QListWidget::itemSelectionChanged, this,
            &TListLayoutWindow::listSelectionChanged);
    connect(list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* it) { emit listDoubleClicked(m_list->row(it)); });
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TListLayoutWindow::layoutChildren);
    // As a child of the viewport, the line is placed in the same coordinates as the rows and lies
    // over them.
    m_line = new QWidget(list->viewport());
    m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_line->setAutoFillBackground(true);
    QPalette pal = m_line->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::WindowText));
    m_line->setPalette(pal);
    m_line->hide();
    updateHorizontalExtent();
    layoutChildren();
}

void TListLayoutWindow::addColumn(const QString& text, int width, int itemData) {
    createHeader();
    auto* it = new QStandardItem(text);
    it->setData(itemData, Qt::UserRole);
    const int column = m_columns->columnCount();
    m_columns->setHorizontalHeaderItem(column, it);
    m_header->resizeSection(column, width);
    // Called here too because resizeSection sends no signal when the section already has that
    // width.
    updateHorizontalExtent();
    layoutChildren();
}

void TListLayoutWindow::setColumnText(int column, const QString& text) {
    if (QStandardItem* it = m_columns ? m_columns->horizontalHeaderItem(column) : nullptr)
        it->setText(text);
}

QString TListLayoutWindow::columnText(int column) const {
    const QStandardItem* it = m_columns ? m_columns->horizontalHeaderItem(column) : nullptr;
    return it ? it->text() : QString();
}

int TListLayoutWindow::columnCount() const {
    return m_header ? m_header->count() : 0;
}

int TListLayoutWindow::columnWidth(int column) const {
    return m_header ? m_header->sectionSize(column) : 0;
}

int TListLayoutWindow::columnData(int column) const {
    const QStandardItem* it = m_columns ? m_columns->horizontalHeaderItem(column) : nullptr;
    return it ? it->data(Qt::UserRole).toInt() : -1;
}

int TListLayoutWindow::columnsWidth() const {
    int sum = 0;
    for (int i = 0; i < columnCount(); ++i)
        sum += columnWidth(i);
    return sum;
}

void TListLayoutWindow::updateHorizontalExtent() {
    if (m_list)
        m_list->setHorizontalExtent(columnsWidth());
}

void TListLayoutWindow::layoutChildren() {
    if (!m_header || !m_list)
        return;
    const QRect client = contentsRect();
    const int s = m_list->horizontalScrollBar()->value();
    const int h = m_header->sizeHint().height();
    // Shifting left by the scroll and widening by the same amount keeps the right edge in place:
    // with left 1, width 400 and scroll 30 the header starts at -29 and is 430 wide, ending where
    // the list ends.
    m_header->setGeometry(client.left() - s, client.top(), client.width() + s, h);
    m_header->viewport()->update();
    m_list->setGeometry(client.left(), client.top() + h, client.width(), client.height() - h);
}

void TListLayoutWindow::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The first column takes what the window gains or loses: a wider window shows longer names
    // instead of empty space, and the other columns keep the widths the user gave them.
    const int change = event->size().width() - event->oldSize().width();
    // The old width is -1 on the first resize, which is therefore not taken as growth. From 400 to
    // 450 a first column of 120 becomes 170; a loss of 150 would stop it at the minimum, 0.
    if (m_header && columnCount() > 0 && event->oldSize().width() > 0 && change != 0) {
        m_header->resizeSection(
            0, std::max(m_header->minimumSectionSize(), m_header->sectionSize(0) + change));
        updateHorizontalExtent();
    }
    layoutChildren();
    if (m_list)
        m_list->viewport()->update();
}

void TListLayoutWindow::trackTo(int column) {
    if (!m_list || !m_header)
        return;
    if (!m_mouseDown) {
        // A width set by the program takes effect at once.
        updateHorizontalExtent();
        m_list->viewport()->update();
        return;
    }
    // The divider's position in the list's coordinates: the header is shifted by the scroll.
    const int s = m_list->horizontalScrollBar()->value();
    // With the section at 100, 80 wide, and a scroll of 30, left is 70 and the line goes to x 150.
    const int left = m_header->sectionPosition(column) - s;
    int x = left + m_header->sectionSize(column);
    if (m_trackColumn != column) {
        m_trackColumn = column;
        m_minX = left; // the column's left edge: no narrower than zero
    }
    x = std::max(x, m_minX);
    if (x == m_trackX)
        return;
    m_trackX = x;
    m_line->setGeometry(x, 0, 1, m_list->viewport()->height());
    m_line->show();
    m_line->raise();
}

void TListLayoutWindow::endTracking() {
    // A press and release without a resize leaves no tracked column, so a plain click on the
    // header ends here.
    if (m_trackColumn < 0)
        return;
    m_line->hide();
    m_trackX = -1;
    m_trackColumn = -1;
    updateHorizontalExtent();
    layoutChildren();
    m_list->viewport()->update();
}

bool TListLayoutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (m_header && watched == m_header->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_mouseDown = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_mouseDown = false;
            endTracking();
        }
    }
    // The event is passed on, so the header still does its own clicking and dragging.
    return QFrame::eventFilter(watched, event);
}
