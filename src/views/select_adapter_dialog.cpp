/*
 * Lets the user pick one network adapter from a list and shows the address and link speed of the
 * selected one. Rows and positions in the adapter list can differ, because adapters without a
 * description get no row; each row therefore carries its adapter's position. A change of selection
 * looks the adapter up by that position to fill the labels, and OK stores the position as the
 * result.
 */
#include "views/select_adapter_dialog.h"

#include "controls/bitmap_control.h"
#include "controls/control_id.h"
#include "controls/help_viewer.h"
#include "views/command_ids.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Item data under this role is the adapter's index in m_adapters, not its row.
constexpr int kPositionRole = Qt::UserRole;

// A click on an empty part of the list clears the selection, as the list view does.
class AdapterList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    // An empty click is not passed on to the base class. It leaves nothing selected, and accepting
    // the dialog then gives -1.
    void mousePressEvent(QMouseEvent* event) override {
        if (!itemAt(event->position().toPoint())) {
            clearSelection();
            setCurrentItem(nullptr);
            return;
        }
        QListWidget::mousePressEvent(event);
    }
};

QIcon adapterIcon() {
    // Bitmap 102: three 16 x 16 pictures side by side; the adapters use the first.
    const QPixmap strip = TBitmapControl::loadBitmap(102);
    // Without the bitmap the rows simply have no picture.
    return strip.isNull() ? QIcon() : QIcon(strip.copy(0, 0, 16, 16));
}

} // namespace

// The preselect value is a position in the adapter list, not a row. It also stays the stored
// selection until OK replaces it.
TSelectAdapterDialog::TSelectAdapterDialog(QWidget* parent, const TAdapterList& adapters,
                                           int preselect)
    : QDialog(parent), m_adapters(adapters), m_selection(preselect) {
    setControlId(this, 2101);
    setWindowTitle(QStringLiteral("Select Adapter"));

    m_list = new AdapterList(this);
    setControlId(m_list, 101);
    m_list->setAccessibleName(QStringLiteral("Adapters"));
    // With at most one row selected, the first selected item is the whole selection wherever it is
    // read below.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(16, 16));
    m_list->setMinimumSize(330, 90);

    auto* properties = new QGroupBox(QStringLiteral("Properties"), this);
    auto* grid = new QGridLayout(properties);
    auto rightLabel = [&](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), properties);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    m_address = new QLabel(properties);
    setControlId(m_address, 102);
    m_speed = new QLabel(properties);
    setControlId(m_speed, 103);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(rightLabel("Current address:"), 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(rightLabel("Link speed:"), 1, 0);
    grid->addWidget(m_speed, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QVBoxLayout;
    auto addButton = [&](int id, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        setControlId(b, id);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* ok = addButton(1, "OK");
    QPushButton* cancel = addButton(2, "Cancel");
    QPushButton* help = addButton(9, "Help");
    buttons->addStretch(1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { ShowHelpTopic(this, help_page::SelectAdapter); });

    auto* left = new QVBoxLayout;
    left->addWidget(m_list, 1);
    left->addWidget(properties);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);

    const QIcon icon = adapterIcon();
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        // Entries are dereferenced unchecked, so the list must hold no null.
        const TAdapterInfo& adapter = *m_adapters[i];
        if (adapter.description().empty())
            continue;
        auto* item = new QListWidgetItem(icon, QString::fromStdString(adapter.description()));
        // If the second of three adapters has no description, rows 0 and 1 carry positions 0 and
        // 2.
        item->setData(kPositionRole, int(i));
        m_list->addItem(item);
    }
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { showProperties(); });

    // The preselected adapter's row: adapters without a description have none.
    int row = 0;
    // With rows carrying positions 0 and 2, a preselect of 2 gives row 1. A preselect of 1 or -1
    // matches no row and leaves row 0, the first adapter listed.
    for (int r = 0; r < m_list->count(); ++r)
        if (m_list->item(r)->data(kPositionRole).toInt() == preselect)
            row = r;
    // An empty list fails this test, so nothing is selected.
    if (row < m_list->count()) {
        m_list->setCurrentRow(row);
        m_list->item(row)->setSelected(true);
    }
    showProperties();
}

// Reads exactly six bytes, so the pointer must be valid for that many. Each byte becomes two
// lowercase hex digits: 0 gives "00" and 26 gives "1a". The result has 17 characters, which fits
// the buffer.
QString TSelectAdapterDialog::addressText(const uint8_t* a) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", a[0], a[1], a[2], a[3],
                  a[4], a[5]);
    return QString::fromLatin1(text);
}

QString TSelectAdapterDialog::speedText(uint32_t linkSpeed) {
    // What the headless command's list says of an adapter that reports no speed.
    if (linkSpeed == 0)
        return QStringLiteral("speed unknown");
    char text[48];
    // The speed comes in units of 100 bit/s, so 1000000 reads "100 Mbps". It is rounded to a whole
    // number and padded to three places: 100000 gives " 10 Mbps" with a leading space, and 1000
    // gives "  0 Mbps".
    std::snprintf(text, sizeof text, "%3.f Mbps", double(linkSpeed) * 0.0001);
    return QString::fromLatin1(text);
}

void TSelectAdapterDialog::showProperties() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // Nothing is selected after a click on the empty part of the list or when the list has no
    // rows; the labels are then left as they are.
    if (selected.isEmpty())
        return;
    const int position = selected.first()->data(kPositionRole).toInt();
    if (position < 0 || size_t(position) >= m_adapters.size())
        return;
    const TAdapterInfo& adapter = *m_adapters[size_t(position)];
    if (!adapter.valid())
        return;
    m_address->setText(addressText(adapter.addressBytes()));
    m_speed->setText(speedText(adapter.linkSpeed()));
    // Read with their captions, which are separate labels on the screen.
    m_address->setAccessibleName(QStringLiteral("Current address: ") + m_address->text());
    m_speed->setAccessibleName(QStringLiteral("Link speed: ") + m_speed->text());
}

// The result must be stored before the base call, which ends the dialog. Accepting without a
// selected row is allowed and stores -1, so callers must expect that value from an accepted
// dialog.
void TSelectAdapterDialog::accept() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    m_selection = selected.isEmpty() ? -1 : selected.first()->data(kPositionRole).toInt();
    QDialog::accept();
}
