/*
 * Builds the About box in its constructor: the picture beside the text, with an OK button below
 * that closes the dialog.
 */
#include "views/about_dialog.h"

#include "controls/bitmap_control.h"
#include "controls/control_id.h"
#include "tracelet_version.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Tracelet"));
    auto* picture = new TBitmapControl(this, 101);
    // Leaves 16 pixels more than the picture's hint each way, so a 32 by 32 hint gives 48 by 48.
    picture->setFixedSize(picture->sizeHint() + QSize(16, 16));

    auto* text = new QLabel(this);
    text->setTextFormat(Qt::RichText);
    // TRACELET_VERSION is joined to its neighbours at compile time, so it must be a string
    // literal.
    text->setText(QStringLiteral(
        "<p><b style='font-size:large'>Tracelet</b><br>Version " TRACELET_VERSION "</p>"
        "<p>A small Ethernet capture utility: it captures the traffic of one network adapter "
        "into a memory buffer and saves it as a Pakscope packet file for your support "
        "team.</p><p>Copyright &copy; Orvendel</p>"));
    text->setWordWrap(true);
    text->setMinimumWidth(260);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addWidget(buttons);
    // Holds the dialog at its layout's size hint, so the user cannot resize it.
    all->setSizeConstraint(QLayout::SetFixedSize);
}
