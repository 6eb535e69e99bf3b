/*
 * Shows protocol texts from the database in a read-only box, one entry at a time. The constructor
 * takes the list and shows entry 0; next() moves forward through showEntry(), which sets the
 * current index and the texts together. There is no way back, and on the last entry Next gives way
 * to Close.
 */
#include "filteredit/protocol_info_dialog.h"

#include "controls/ansi_text.h"
#include "controls/dialog_units.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

ProtocolInfoDialog::ProtocolInfoDialog(QWidget* owner, std::vector<TaxodeId> ids,
                                       std::vector<int> packetNumbers)
    : QDialog(owner), m_ids(std::move(ids)), m_packets(std::move(packetNumbers)) {
    // showEntry() uses one index for both lists, so numbers that do not match the ids one to one
    // are dropped and the title stays general.
    if (m_packets.size() != m_ids.size())
        m_packets.clear();
    setWindowTitle(tr("Protocol Description"));
    setObjectName(QStringLiteral("ProtocolInfoDialog"));
    const DialogUnits du(font());
    m_group = new QGroupBox(tr("Protocol"), this);
    du.place(m_group, 7, 3, 246, 130);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setAccessibleName(tr("Description"));
    du.place(m_text, 13, 15, 234, 112);
    m_next = new QPushButton(tr("&Next"), this);
    du.place(m_next, 149, 140, 50, 14);
    m_close = new QPushButton(tr("Close"), this);
    du.place(m_close, 203, 140, 50, 14);
    setFixedSize(du.x(260), du.y(161));
    connect(m_close, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_next, &QPushButton::clicked, this, [this] { next(); });

    const bool several = m_ids.size() > 1;
    m_next->setVisible(several);
    (several ? m_next : m_close)->setDefault(true);
    if (!m_ids.empty())
        showEntry(0);
}

QString ProtocolInfoDialog::fullNameText() const {
    return m_group->title();
}

QString ProtocolInfoDialog::descriptionText() const {
    return m_text->toPlainText();
}

// The index must lie within m_ids; it is not checked here.
void ProtocolInfoDialog::showEntry(int index) {
    m_index = index;
    const TaxodeId id = m_ids[size_t(index)];
    // Packet numbers are held from zero: 0 is shown as "Packet #1".
    if (!m_packets.empty())
        setWindowTitle(tr("Packet #%1").arg(m_packets[size_t(index)] + 1));
    // A text the database does not have leaves its control as it was.
    std::string text;
    if (taxodeFullName(id, text))
        m_group->setTitle(ansiToQt(text));
    if (taxodeDescription(id, text)) {
        QString description = ansiToQt(text);
        description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_text->setPlainText(description);
    }
    m_text->setAccessibleDescription(m_group->title());
}

void ProtocolInfoDialog::next() {
    if (m_index + 1 < int(m_ids.size()))
        showEntry(m_index + 1);
    // Tested after the step, so with three entries Next survives the first click and disappears on
    // the second, when Enter passes to Close.
    if (m_index + 1 >= int(m_ids.size())) {
        m_next->hide();
        m_next->setDefault(false);
        m_close->setDefault(true);
        m_close->setFocus();
    }
}
