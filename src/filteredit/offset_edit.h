#pragma once
// OffsetEdit (dialog 2504, "Offset Filter"): up to sixteen offset rows of a filter, each an
// active box, a name, a frame offset, a mask and a value.

#include "filters/filter.h"

#include <QDialog>
#include <QValidator>

#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

/// Accepts anything while typing; a text is valid when, after an optional "0" and an optional
/// "x" or "X", only hexadecimal digits are left (the empty text included).
class HexValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString&, int&) const override { return Acceptable; }
    static bool isValidText(const QString& text);
};

/// Lets only digits and the signs through while typing, like the platform's range validator.
class RangeTypingValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& text, int&) const override;
};

class OffsetEdit : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kRows = 16;
    static constexpr int kMaxOffsetText = 2048;
    static constexpr uint32_t kMaxOffset = 1518;

    /// `rows` is the caller's working copy; written only by OK.
    OffsetEdit(QWidget* owner, std::vector<OFilter>& rows);

    QCheckBox* activeBox(int row) const { return m_active[size_t(row)]; }
    QLineEdit* nameEdit(int row) const { return m_names[size_t(row)]; }
    QLineEdit* offsetEdit(int row) const { return m_offsets[size_t(row)]; }
    QLineEdit* maskEdit(int row) const { return m_masks[size_t(row)]; }
    QLineEdit* valueEdit(int row) const { return m_values[size_t(row)]; }

  public slots:
    void accept() override;
    void reject() override;

  private:
    bool checkRows();
    void fitNumberFields(const std::array<QLabel*, 5>& titles);
    void storeRows();

    std::vector<OFilter>& m_rows;
    std::array<QCheckBox*, kRows> m_active{};
    std::array<QLineEdit*, kRows> m_names{};
    std::array<QLineEdit*, kRows> m_offsets{};
    std::array<QLineEdit*, kRows> m_masks{};
    std::array<QLineEdit*, kRows> m_values{};
};
