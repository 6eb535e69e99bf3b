#pragma once
// TBitmapControl: shows the program's bitmap whose id equals the control's id, unscaled and
// centred on the dialog background (the about box's picture).

#include <QPixmap>
#include <QWidget>

class TBitmapControl : public QWidget {
    Q_OBJECT
  public:
    TBitmapControl(QWidget* parent, int id);

    const QPixmap& bitmap() const { return m_bitmap; }
    QSize sizeHint() const override;
    /// Where the bitmap's top-left corner lies for the present size.
    QPoint bitmapOrigin() const;

    /// The bitmap resource `id` (":/bitmaps/<id>.png"); null when there is none.
    static QPixmap loadBitmap(int id);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap m_bitmap;
};
