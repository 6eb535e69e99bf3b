#pragma once
// CelButton: a push button showing one cel of a strip of equal pictures.

#include <QAbstractButton>
#include <QPixmap>

class CelButton : public QAbstractButton {
    Q_OBJECT
  public:
    /// `strip` holds `cels` pictures of equal width side by side.
    CelButton(QWidget* parent, int id, const QPixmap& strip, int cels);

    int id() const { return m_id; }
    int cel() const { return m_cel; }
    /// Shows cel i; repaints only when it changes.
    void setCel(int i);
    int paints() const { return m_paints; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_id;
    QPixmap m_strip;
    int m_cels;
    int m_cel = 0;
    int m_paints = 0;
};
