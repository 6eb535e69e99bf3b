#include "controls/dialog_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void centreOnOwnersScreen(QWidget* dialog, const QWidget* owner) {
    const QWidget* window = owner ? owner->window() : nullptr;
    if (window && !window->isVisible())
        window = nullptr;
    const QScreen* screen = window ? window->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QPoint centre = area.center();
    // The frame's size when the window manager has put one around the dialog, else its own;
    // a window's position is its frame's.
    const QRect frame = dialog->frameGeometry();
    int left = centre.x() - frame.width() / 2;
    int top = centre.y() - frame.height() / 2;
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    dialog->move(left, top);
}
