#pragma once
// TListLayoutWindow: a sunken frame holding a column header above a TMyListBox, moving the header
// with the list's sideways scrolling and showing a tracking line while a column is dragged.

#include <QFrame>

class QHeaderView;
class QStandardItemModel;
class TMyListBox;

class TListLayoutWindow : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kHeaderId = 200;
    static constexpr int kListId = 201;

    explicit TListLayoutWindow(QWidget* parent);

    /// Makes the column header (child 200) with no columns yet.
    QHeaderView* createHeader();
    /// Attaches the list (a child of this window) and lays out.
    void attachList(TMyListBox* list);
    QHeaderView* header() const { return m_header; }
    TMyListBox* list() const { return m_list; }

    /// Appends a column with its text, width and the item data telling the list what it draws.
    void addColumn(const QString& text, int width, int itemData);
    void setColumnText(int column, const QString& text);
    QString columnText(int column) const;
    int columnCount() const;
    int columnWidth(int column) const;
    int columnData(int column) const;
    /// Sum of the column widths, given to the list as its horizontal extent.
    int columnsWidth() const;
    void updateHorizontalExtent();

    /// Header at (-scroll, 0) with width W + scroll, the list below it.
    void layoutChildren();
    /// The tracking line's x in the list's viewport, -1 while none is drawn.
    int trackingLine() const { return m_trackX; }

  signals:
    void listSelectionChanged();
    void listDoubleClicked(int row);
    void headerClicked(int column);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void trackTo(int column);
    void endTracking();

    QHeaderView* m_header = nullptr;
    QStandardItemModel* m_columns = nullptr;
    TMyListBox* m_list = nullptr;
    QWidget* m_line = nullptr;
    int m_trackX = -1;
    int m_trackColumn = -1;
    int m_minX = 0;
    bool m_mouseDown = false;
};
