#pragma once
// TSDIDecFrame: the program's main window, a fixed-size frame around the capture panel with menu
// 100 and accelerator table 100. It asks its command target whether each command is enabled
// (and checked) whenever a menu opens or the capture state changes, and hands chosen commands
// to it.

#include <QMainWindow>
#include <QPointer>

#include <map>

class QAction;
class QMenu;
class psCapView;

/// Who answers the frame's commands (the application object).
class FrameCommandTarget {
  public:
    virtual ~FrameCommandTarget() = default;
    /// Whether `id` is available now; `checked` receives its check mark.
    virtual bool commandEnabled(int id, bool& checked) = 0;
    virtual void runCommand(int id) = 0;
    /// The close query; false keeps the window open.
    virtual bool canClose() = 0;
};

class TSDIDecFrame : public QMainWindow {
    Q_OBJECT
  public:
    TSDIDecFrame(psCapView* client, FrameCommandTarget* target);

    /// The action of a command id (menu item or accelerator), or null.
    QAction* action(int id) const;
    /// The menu item's text as the menu shows it, "\t" and the accelerator included.
    QString menuText(int id) const;
    QMenu* popup(const QString& title) const;
    psCapView* client() const { return m_client; }
    /// Re-runs the enabling and check rules of every command.
    void updateCommands();
    /// The filters window, hidden when the frame is minimised (null while there is none). The
    /// frame's own keys (Ctrl+Q, Ctrl+Y, Ctrl+S, Ctrl+B, Ctrl+M) work there too.
    void setFiltersWindow(QWidget* window);
    /// Brings the frame (and an open modal dialog) to the front, restoring it when minimised.
    void bringToFront();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QAction* addCommand(QMenu* menu, int id, const char* text, const QKeySequence& key = {});
    void onTriggered(int id);

    psCapView* m_client;
    FrameCommandTarget* m_target;
    std::map<int, QAction*> m_actions;
    std::map<int, QString> m_texts;
    QPointer<QWidget> m_filters;
};
