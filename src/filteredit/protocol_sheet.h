#pragma once
// TProtocolEditPropertySheet ("Edit Protocol"): the protocol part of a filter, picked from the
// protocol database tree (Taxode page) or typed as a raw value (Protocol page). The page showing
// at OK decides; the pages change the filter's protocol in place.

#include "protocols/taxode.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class Filter;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class psValidator;

/// Page 2502, tab "Taxode".
class ProtocolEditTaxodePage : public QWidget {
    Q_OBJECT
  public:
    ProtocolEditTaxodePage(QWidget* parent, Filter& filter);
    ~ProtocolEditTaxodePage() override;

    /// OK while this page shows: the selected node becomes a Taxode protocol.
    void takeData();
    QTreeWidget* tree() const { return m_tree; }
    QString fullNameText() const;
    /// The item whose data is the id, searched depth first; null when none.
    QTreeWidgetItem* findItem(TaxodeId id) const;

  private:
    void fill();
    void selectionChanged();
    void describe();

    Filter& m_filter;
    QTreeWidget* m_tree = nullptr;     // 101
    QLabel* m_fullName = nullptr;      // 102
    QPushButton* m_describe = nullptr; // 103
};

/// Page 2503, tab "Protocol".
class ProtocolEditProtocolPage : public QWidget {
    Q_OBJECT
  public:
    ProtocolEditProtocolPage(QWidget* parent, Filter& filter);
    ~ProtocolEditProtocolPage() override;

    /// OK while this page shows: whether the edit's text fits the chosen kind; when it does not,
    /// the error dialog says why and the edit gets the focus.
    bool checkData();
    /// OK while this page shows: the edit's text read into a new specifier of the chosen kind.
    void takeData();
    QComboBox* kindList() const { return m_kind; }
    QLineEdit* valueEdit() const { return m_value; }
    QString examplesText() const;
    QLabel* examplesLabel() const { return m_examples; }

  private:
    void kindRule();
    void fitExamples();

    Filter& m_filter;
    QComboBox* m_kind = nullptr;  // 101
    QLineEdit* m_value = nullptr; // 102
    QLabel* m_examples = nullptr; // 104
    QGroupBox* m_examplesBox = nullptr;
    std::unique_ptr<psValidator> m_validator;
};

class TProtocolEditPropertySheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    TProtocolEditPropertySheet(QWidget* owner, Filter& filter, bool taxodePage);

    ProtocolEditTaxodePage* taxodePage() const { return m_taxode; }
    ProtocolEditProtocolPage* protocolPage() const { return m_protocol; }
    QTabWidget* tabs() const { return m_tabs; }

  public slots:
    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QTabWidget* m_tabs = nullptr;
    ProtocolEditTaxodePage* m_taxode = nullptr;
    ProtocolEditProtocolPage* m_protocol = nullptr;
};
