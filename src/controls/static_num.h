#pragma once
// CStaticNum: a static text that shows a number, grouped with the locale's digit separator.

#include <QLabel>

#include <cstdint>

class CStaticNum : public QLabel {
    Q_OBJECT
  public:
    /// `format` (printf style) is optional; without it integers are grouped and doubles use
    /// "%5.2f".
    CStaticNum(QWidget* parent, int id, const char* format = nullptr);

    /// The caption the number goes with ("Packets Received"): its accessible name is then the
    /// caption and the number ("Packets Received: 28"), renewed with each change.
    void setCaption(const QString& caption);

    void showInt(int32_t value);
    void showDouble(double value);

    /// How often the text was actually set: an unchanged number is not set again.
    int textSets() const { return m_textSets; }

    /// `value` in decimal, grouped from the right with the C library locale's thousands
    /// separator and grouping size (a comma every 3 digits when the locale gives none).
    static QString groupedDecimal(long value);

  private:
    void refresh();

    int32_t m_int = 0;
    double m_double = 0;
    bool m_showsDouble = false;
    QByteArray m_format;
    int m_textSets = 0;
    QString m_caption;
};
