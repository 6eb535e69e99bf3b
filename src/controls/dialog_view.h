#pragma once
// TDialogView: a layout dialog that is also a view of a document (the filters window over the
// filter set). It may close only when both the window and its document may.

#include "controls/layout_dialog.h"

#include <functional>

class TDialogView : public LayoutDialog {
    Q_OBJECT
  public:
    /// `documentCanClose` asks the document (may be empty: the document always may close).
    TDialogView(QWidget* parent, std::function<bool()> documentCanClose = {});

    virtual const char* viewName() const { return "DialogView"; }
    /// The window's own answer; true unless a derived view says otherwise.
    virtual bool windowCanClose() { return true; }
    bool canClose();
    /// Whether `window` belongs to the view: the view itself or one of its direct children.
    bool ownsWindow(const QWidget* window) const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<bool()> m_documentCanClose;
};
