#pragma once
// TUpDown: a pair of small arrow buttons beside an edit. Each press (repeating while held) reports
// a position delta as the system's up-down control does with its default range: -1 for the up
// arrow, +1 for the down arrow.

#include <QWidget>

class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
  public:
    TUpDown(QWidget* parent, int id);

    int id() const { return m_id; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

  signals:
    void deltaPos(int delta);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int m_id;
    QToolButton* m_up;
    QToolButton* m_down;
};
