#pragma once
// FiltView ("Filters", dialog 24000): the one window of the filter set: the filter mode, the
// filter list with its header, and the Add, Edit, Duplicate and Remove buttons. Modeless,
// resizable, at most one; closing only hides it.

#include "filters/filter_set.h"

#include <QWidget>

class FiltListView;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class TListLayoutWindow;

class FiltView : public QWidget, public FilterSetView {
    Q_OBJECT
  public:
    explicit FiltView(FiltDoc& set, QWidget* parent = nullptr);
    ~FiltView() override;

    /// The open filters window, null while there is none.
    static FiltView* instance();
    /// The Filters command: brings the window up, making it on the set when there is none.
    static FiltView* open(FiltDoc& set);

    void filterSetNotify(int32_t code, int32_t argument) override;

    FiltListView* list() const { return m_list; }
    TListLayoutWindow* layoutWindow() const { return m_layout; }
    QRadioButton* modeButton(int mode) const { return m_modes[mode]; }
    /// Buttons 105 to 108.
    QPushButton* button(int id) const;
    QMenu* contextMenu() const { return m_menu; }
    QString headerText() const;

    void refresh();
    void modeSync();
    /// Command 2408: writes the set to a file the user chooses.
    void exportFilters();
    /// Command 2407 when nobody else takes it: merges a filter file the user chooses.
    void importFilters();

  signals:
    /// Import belongs to the application; when this has a receiver the window leaves it to it.
    void importRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// Enter (left over by the list) presses Edit, the window's default button.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildMenu();
    void updateMenu();
    void layoutButtons();

    FiltDoc& m_filters;
    QGroupBox* m_modeBox = nullptr;
    QRadioButton* m_modes[3] = {};
    TListLayoutWindow* m_layout = nullptr;
    FiltListView* m_list = nullptr;
    QPushButton* m_buttons[4] = {};
    QMenu* m_menu = nullptr;
    int m_templateWidth = 0;  // the template's client width in pixels
    int m_templateHeight = 0; // and height
};
