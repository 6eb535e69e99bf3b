#pragma once
// TMyListBox: the program's owner-drawn list base: stripes, grid lines and check boxes after the
// "Display" preferences (followed live), selection commands and the context-menu rule.

#include "platform/broadcaster.h"

#include <QColor>
#include <QFont>
#include <QListWidget>

class QMenu;
class QPainter;

class TMyListBox : public QListWidget, public TListener {
    Q_OBJECT
  public:
    static constexpr int kCmdSelectAll = 1106;
    static constexpr int kCmdDeselectAll = 1107;
    static constexpr int kCmdInvertSelection = 1108;

    /// Check-box states: unchecked, checked, checked and greyed.
    enum CheckState { kUnchecked = 0, kChecked = 1, kGreyed = 2 };

    TMyListBox(QWidget* parent, int id);
    ~TMyListBox() override;

    int id() const { return m_id; }
    /// The lists' font: "FixedFontName" at "FixedFontSize" pixels as start-up read them (0: the
    /// system's size); a face the machine lacks falls back to its fixed-pitch font.
    static QFont fixedFont();

    // The list's own operations, in the order the derived lists see them.
    virtual void preferenceChanged(int32_t code, const char* key);
    /// Subscribes to the preference broadcaster and reads the display values.
    virtual void setupHook();
    /// Where an item's text (and its highlight and focus frame) goes; the whole rectangle here.
    virtual QRect textArea(const QRect& itemRect) const { return itemRect; }
    virtual void drawItem(QPainter& painter, int index, const QRect& itemRect, bool selected) = 0;
    /// The 11-pixel square at (left + 2, top + 2).
    virtual QRect checkBoxRect(const QRect& itemRect) const;
    virtual void drawCheckBox(QPainter& painter, QPoint topLeft, int state);

    void notify(int32_t code, void* argument) override;

    /// The item background step: stripes or window colour, the highlight over the text area of
    /// a selected item; leaves the painter's pen in the text colour to use.
    void drawItemBackground(QPainter& painter, int index, const QRect& itemRect, bool selected);

    /// Row under a point of the viewport, -1 when none.
    int itemUnder(QPoint viewportPoint) const;
    /// First row whose data is the pointer, -1 when none.
    int rowForData(const void* data) const;
    void* dataOf(int row) const;
    QListWidgetItem* insertWithData(int row, const QString& text, void* data);

    /// Runs a list command; false when the command is not one of the list's or is disabled.
    virtual bool command(int id);
    virtual bool commandEnabled(int id) const;

    /// The menu the owner window assigned (not owned).
    void setContextMenu(QMenu* menu) { m_menu = menu; }
    QMenu* contextMenu() const { return m_menu; }
    /// Whether to show the context menu and where (global coordinates); `fromKeyboard` takes the
    /// caret item's centre, else `globalPoint` is where the mouse asked.
    bool contextMenuRule(QPoint& globalPoint, bool fromKeyboard);

    /// The width the items are laid out to (the sum of the header's columns).
    void setHorizontalExtent(int width);
    int horizontalExtent() const { return m_extent; }
    int itemHeight() const;

    bool showStripes() const { return m_showStripes; }
    int stripeWidth() const { return m_stripeWidth; }
    QColor stripedColor() const { return m_stripedColor; }
    QColor unstripedColor() const { return m_unstripedColor; }
    bool showGridLines() const { return m_showGridLines; }
    QColor gridColor() const { return m_gridColor; }
    /// The colour the background step gives row `index` (stripes rule).
    QColor backgroundColor(int index) const;
    /// Counts full repaints asked for by preference changes (tests).
    int preferenceRepaints() const { return m_preferenceRepaints; }

  signals:
    /// The context-menu rule said show: the owner may update its menu before it pops up.
    void contextMenuAboutToShow();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    void setSelectionQuietly(const std::vector<int>& rows, bool selected);

  private:
    friend class TMyListBoxDelegate;
    void paintRequest(QPainter& painter, int row, const QRect& rect, bool selected, bool focus);
    bool readDisplayValue(const char* key);
    void showMenuAt(QPoint globalPoint);

    int m_id;
    int m_extent = 0;
    QMenu* m_menu = nullptr;
    bool m_showStripes = false;
    int m_stripeWidth = 1;
    QColor m_stripedColor{0xC0, 0xC0, 0xC0};
    QColor m_unstripedColor{0xFF, 0xFF, 0xFF};
    bool m_showGridLines = true;
    QColor m_gridColor{0x80, 0x80, 0x80};
    int m_preferenceRepaints = 0;
};

/// A colour value 0x00BBGGRR as a QColor, and back.
QColor colorFromRef(uint32_t ref);
uint32_t refFromColor(const QColor& color);
