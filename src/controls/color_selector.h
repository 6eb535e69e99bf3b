#pragma once
// TColorSelector: a strip of colour cells to pick one colour index from; a double click edits
// the cell's colour in the shared table.

#include <QColor>
#include <QWidget>

#include <cstdint>

class TColorSelector : public QWidget {
    Q_OBJECT
  public:
    /// `table` and `custom` (colour values 0x00BBGGRR) are the caller's; a confirmed colour edit
    /// writes into `table`.
    TColorSelector(QWidget* parent, uint32_t* table, int count, uint32_t* custom, int selection);

    int selection() const { return m_selection; }
    /// Selects cell `index` (clamped to the cells), as a click on it does.
    void choose(int index);
    /// What a screen reader says of the selection: "dark blue, 5 of 16".
    QString valueText() const;
    /// A plain name for a colour ("dark red", "light grey"), for the screen reader.
    static QString colorName(const QColor& color);
    int count() const { return m_count; }
    /// The proportional hit rule: n * x / W, clamped to the cells.
    int indexAt(int x) const;
    /// Left and right edge (exclusive) of cell i in the centred strip.
    QRect cellRect(int i) const;

  signals:
    /// A colour of the table was changed (notification code 2).
    void colorChanged(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void select(int index);
    void editColor(int index);

    uint32_t* m_table;
    int m_count;
    uint32_t* m_custom;
    int m_selection;
};
