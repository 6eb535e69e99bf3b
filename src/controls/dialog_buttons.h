#pragma once
// The row that ends the filter and trigger dialogs: OK (control 1, the default button), Cancel (2,
// rejects the dialog) and Help (9, opens the dialog's help page in the help window), at their
// template places. What OK does is each dialog's own.

class DialogUnits;
class QDialog;
class QPushButton;

struct DialogButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* help = nullptr;

    /// Creates the three buttons on `dialog`, each `width` units wide, OK at (x, y) and each next
    /// one `step` units to the right. Help shows the page of command `helpTopic`.
    void create(QDialog* dialog, const DialogUnits& du, int x, int y, int width, int step,
                int helpTopic);
    /// The button of control id 1, 2 or 9; nullptr for any other id.
    QPushButton* byId(int id) const;
};
