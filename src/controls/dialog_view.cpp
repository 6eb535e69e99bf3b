/*
 * Lets a view close only when its window and its document both agree.
 */
#include "controls/dialog_view.h"

#include <QCloseEvent>

TDialogView::TDialogView(QWidget* parent, std::function<bool()> documentCanClose)
    : LayoutDialog(parent), m_documentCanClose(std::move(documentCanClose)) {}

bool TDialogView::canClose() {
    // The window answers first; if it refuses, the document is not asked.
    return windowCanClose() && (!m_documentCanClose || m_documentCanClose());
}

bool TDialogView::ownsWindow(const QWidget* window) const {
    return window && (window == this || window->parentWidget() == this);
}

void TDialogView::closeEvent(QCloseEvent* event) {
    if (canClose())
        event->accept();
    else
        event->ignore();
}
