#pragma once
// TSelectAdapterDialog (dialog 2101 "Select Adapter"): one line per described adapter and, for
// the selected one, its current address and link speed. After OK the chosen position is the
// adapter's position in the given list, or -1 when no line is selected.

#include "capture/adapter_info.h"

#include <QDialog>

class QLabel;
class QListWidget;

class TSelectAdapterDialog : public QDialog {
    Q_OBJECT
  public:
    /// `adapters` is borrowed; `preselect` is the position to select first (-1: the first line).
    TSelectAdapterDialog(QWidget* parent, const TAdapterList& adapters, int preselect);

    /// After OK: the chosen position, or -1.
    int selection() const { return m_selection; }
    QListWidget* list() const { return m_list; }

    /// "00:a0:24:1b:c3:0f".
    static QString addressText(const uint8_t* address);
    /// A link speed in units of 100 bit/s as "%3.f Mbps"; 0 (not reported) as "speed unknown".
    static QString speedText(uint32_t linkSpeed);

  public slots:
    void accept() override;

  private:
    void showProperties();

    const TAdapterList& m_adapters;
    int m_selection;
    QListWidget* m_list;
    QLabel* m_address;
    QLabel* m_speed;
};
