#pragma once
// Drives the modal dialogs of a test as a person would: each dialog the windows run takes the
// next step of the script, which works its controls and ends it. A dialog with no step left is
// cancelled and recorded as unexpected.

#include "platform/notifier.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

class DialogScript {
  public:
    using Step = std::function<int(QDialog&)>;

    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    /// Adds a step; it gets the dialog shown and returns the run's result.
    DialogScript& then(Step step);
    /// A message box step that keeps its text and window title and presses OK.
    DialogScript& thenMessage(QString* text = nullptr, QString* title = nullptr);

    /// Window titles of every dialog run, in order.
    QStringList seen;
    /// Titles of dialogs that found no step.
    QStringList unexpected;
    size_t stepsLeft() const { return m_steps.size(); }

  private:
    int run(QDialog& dialog);
    std::deque<Step> m_steps;
};

/// Clicks the button with the mouse and returns the dialog's result code.
int clickFor(QDialog& dialog, QAbstractButton* button);
