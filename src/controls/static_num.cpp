/*
 * Formats a number into a right-aligned label. showInt and showDouble store the value and note
 * which kind is shown; refresh then turns it into text by the printf format or a default, limits
 * its length, and sets the label only when the text differs.
 */
#include "controls/static_num.h"

#include "controls/control_id.h"

#include <QApplication>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kMaxChars = 32;
}

CStaticNum::CStaticNum(QWidget* parent, int id, const char* format)
    : QLabel(parent), m_format(format ? format : "") {
    setControlId(this, id);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    refresh();
}

void CStaticNum::showInt(int32_t value) {
    m_int = value;
    m_showsDouble = false;
    refresh();
}

void CStaticNum::showDouble(double value) {
    m_double = value;
    m_showsDouble = true;
    refresh();
}

QString CStaticNum::groupedDecimal(long value) {
    const lconv* conv = std::localeconv();
    QString separator = conv && conv->thousands_sep && *conv->thousands_sep
                            ? QString::fromLocal8Bit(conv->thousands_sep)
                            : QStringLiteral(",");
    int size = 3;
    // Only the locale's first group size is used; zero or CHAR_MAX there leaves 3.
    if (conv && conv->grouping && *conv->grouping > 0 && *conv->grouping < CHAR_MAX)
        size = static_cast<unsigned char>(*conv->grouping);
    // Widening before the minus sign lets refresh pass INT32_MIN without overflow.
    const QString digits = QString::number(value < 0 ? -static_cast<long long>(value) : value);
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        // For 1234567, separators go in at i = 1 and i = 4, where 6 and 3 digits remain:
        // 1,234,567.
        if (i > 0 && (digits.size() - i) % size == 0)
            out += separator;
        out += digits[i];
    }
    return value < 0 ? QStringLiteral("-") + out : out;
}

void CStaticNum::refresh() {
    char buf[256];
    QString result;
    if (m_showsDouble) {
        std::snprintf(buf, sizeof buf, m_format.isEmpty() ? "%5.2f" : m_format.constData(),
                      m_double);
        result = QString::fromLocal8Bit(buf);
    } else if (!m_format.isEmpty()) {
        // The value is passed as long, so a format for integers needs a conversion such as %ld.
        std::snprintf(buf, sizeof buf, m_format.constData(), static_cast<long>(m_int));
        result = QString::fromLocal8Bit(buf);
    } else {
        result = groupedDecimal(m_int);
    }
    // A longer result keeps its first 32 characters, and the beep tells of the cut.
    if (result.size() > kMaxChars) {
        QApplication::beep();
        result.truncate(kMaxChars);
    }
    // An unchanged number is not set again, so it does not flicker.
    if (text() == result)
        return;
    ++m_textSets;
    setText(result);
    if (!m_caption.isEmpty())
        setAccessibleName(m_caption + QStringLiteral(": ") + result);
}

// Sets the accessible name at once, since refresh renews it only when the text changes.
void CStaticNum::setCaption(const QString& caption) {
    m_caption = caption;
    setAccessibleName(m_caption + QStringLiteral(": ") + text());
}
