#pragma once
// The program's help: HTML pages shipped in the "help" folder of the program directory, a
// contents page ("index.html"), one topic per menu command, named by its command id
// ("1900.html"), and one per dialog, named by the ids below. They are shown in the program's own
// help window (Back, Forward, Home and the page's title in its caption), which stays usable
// beside a modal dialog that opened it.

class QWidget;
class QTextBrowser;

/// The pages of the windows and dialogs (not menu commands), opened by their Help buttons.
namespace help_page {
inline constexpr int FiltersWindow = 2001;
inline constexpr int FilterSettings = 2002;
inline constexpr int OffsetFilter = 2003;
inline constexpr int ProtocolFilter = 2004;
inline constexpr int Trigger = 2005;
inline constexpr int Notification = 2006;
inline constexpr int CaptureBufferOptions = 2007;
inline constexpr int SelectAdapter = 2008;
} // namespace help_page

/// Whether the help pages are there (what start-up checks before it goes on).
bool HelpFilesPresent();
/// Opens the contents; false when the help cannot be shown.
bool ShowHelpContents(QWidget* owner);
/// Opens the topic of a command or dialog (the contents when it has none); false when nothing
/// can be shown.
bool ShowHelpTopic(QWidget* owner, int commandId);
/// Closes the help window, if open.
void QuitHelp();
/// The help window's page view while the window is open, else null.
QTextBrowser* helpWindow();
