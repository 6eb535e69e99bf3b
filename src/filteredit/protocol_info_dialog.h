#pragma once
// ProtocolInfoDialog (dialog 2506, "Protocol Description"): the full name and the description of
// one or more protocols of the database, one after another with Next.

#include "protocols/taxode.h"

#include <QDialog>

#include <vector>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

class ProtocolInfoDialog : public QDialog {
    Q_OBJECT
  public:
    /// `packetNumbers` is empty or as long as `ids`.
    ProtocolInfoDialog(QWidget* owner, std::vector<TaxodeId> ids,
                       std::vector<int> packetNumbers = {});

    int shownEntry() const { return m_index; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* closeButton() const { return m_close; }
    QString fullNameText() const;
    QString descriptionText() const;

  private:
    void showEntry(int index);
    void next();

    std::vector<TaxodeId> m_ids;
    std::vector<int> m_packets;
    int m_index = 0;
    QPushButton* m_close = nullptr;   // 1
    QPushButton* m_next = nullptr;    // 101
    QGroupBox* m_group = nullptr;     // 102
    QPlainTextEdit* m_text = nullptr; // 103
};
