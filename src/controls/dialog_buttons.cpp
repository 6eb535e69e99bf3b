/*
 * Builds a dialog's closing row and finds its buttons again by control id; Cancel and Help are
 * wired here, while OK is left for the dialog to connect.
 */
#include "controls/dialog_buttons.h"

#include "controls/dialog_units.h"
#include "controls/help_viewer.h"

#include <QDialog>
#include <QPushButton>

void DialogButtons::create(QDialog* dialog, const DialogUnits& du, int x, int y, int width,
                           int step, int helpTopic) {
    ok = new QPushButton(QDialog::tr("OK"), dialog);
    ok->setDefault(true);
    du.place(ok, x, y, width, 14);
    cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
    du.place(cancel, x + step, y, width, 14);
    help = new QPushButton(QDialog::tr("Help"), dialog);
    // With x 10 and step 60, Cancel starts at unit 70 and Help at 130.
    du.place(help, x + 2 * step, y, width, 14);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(help, &QPushButton::clicked, dialog,
                     [dialog, helpTopic] { ShowHelpTopic(dialog, helpTopic); });
}

// Before create() has run, ids 1, 2 and 9 give nullptr too.
QPushButton* DialogButtons::byId(int id) const {
    switch (id) {
    case 1:
        return ok;
    case 2:
        return cancel;
    case 9:
        return help;
    default:
        return nullptr;
    }
}
