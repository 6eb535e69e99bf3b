#pragma once
// FiltListView: the filters of a filter set with a check box bound to one filter flag, sorted by
// name, with the "Filter" and "Attributes" columns of its header; carries the Add, Edit,
// Duplicate, Remove, Check, Uncheck and Uncheck All flows.

#include "controls/my_list_box.h"
#include "filters/filter_set.h"

class Filter;
class TListLayoutWindow;

class FiltListView : public TMyListBox, public FilterSetView {
    Q_OBJECT
  public:
    enum Command {
        kAdd = 2400,
        kEdit = 2401,
        kDuplicate = 2402,
        kRemove = 2403,
        kCheck = 2404,
        kUncheck = 2405,
        kUncheckAll = 2406,
        kImport = 2407,
        kExport = 2408,
        kDeleteKey = 24325,
        kInsertKey = 24327,
    };

    /// `layout` holds the header whose columns the items are drawn in.
    FiltListView(TListLayoutWindow* layout, int id, FiltDoc& set, const EnableFlag& accessor);
    ~FiltListView() override;

    void filterSetNotify(int32_t code, int32_t argument) override;

    bool command(int id) override;
    bool commandEnabled(int id) const override;

    // The flows, also reached by the window's buttons past the menu's enabling rules.
    void add();
    void edit();
    void duplicate();
    void remove();
    void check(bool on);
    void uncheckAll();

    Filter* filterAt(int row) const { return static_cast<Filter*>(dataOf(row)); }
    /// The row of the filter at an index of the set; -1 when not listed or out of range.
    int rowOfIndex(int index) const;
    /// 0, 1 or 2 as the check box of the filter shows.
    int checkState(const Filter& filter) const;
    /// The check-box click rule at a viewport point; false when the point is not on a check box.
    bool checkBoxClick(QPoint viewportPoint, bool ctrl);
    /// The click rule on the check box of a row: toggles it; `exclude` checks it greyed.
    void toggleCheck(int row, bool exclude);
    /// Everything a screen reader says of an item: name, check state and attributes.
    QString accessibleText(const Filter& filter) const;
    const EnableFlag& accessor() const { return m_accessor; }

    QRect textArea(const QRect& itemRect) const override;
    void drawItem(QPainter& painter, int index, const QRect& itemRect, bool selected) override;

  signals:
    /// Commands this list passes on: 2408 to the window, 2407 to whoever imports.
    void forwarded(int command);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    /// Space toggles the current filter's check box, Shift+Space checks it as an exclusion
    /// (as Ctrl+click does).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill();
    int addItem(Filter* filter);
    void refreshItem(int row);
    int firstSelectedRow() const;
    void selectFilter(const Filter* filter);

    FiltDoc& m_filters;
    const EnableFlag& m_accessor;
    TListLayoutWindow* m_layout;
};
