#pragma once
// The program's help: HTML pages shipped in the "help" folder of the program directory, a
// contents page ("index.html") and one topic per menu command, named by its command id
// ("1900.html"). They are shown in the program's own help window, which stays usable beside a
// modal dialog that opened it.

class QWidget;

/// The page the filter dialogs' Help buttons open: the Filters command's.
inline constexpr int kFiltersHelpTopic = 1201;
class QTextBrowser;

/// Whether the help pages are there (what start-up checks before it goes on).
bool HelpFilesPresent();
/// Opens the contents; false when the help cannot be shown.
bool ShowHelpContents(QWidget* owner);
/// Opens the topic of a command (the contents when it has none); false when nothing can be shown.
bool ShowHelpTopic(QWidget* owner, int commandId);
/// Closes the help window, if open.
void QuitHelp();
/// The help window while it is open, else null.
QTextBrowser* helpWindow();
