/*
 * Runs file choosers that start from a caller's TOpenSaveData and write the user's choice back
 * into it. The constructor copies the data into the dialog's settings, Execute() runs it and
 * stores the result, and the first show fits the columns and centres the window. The data is held
 * by reference, so it must outlive the dialog.
 */
#include "controls/file_dialogs.h"

#include "controls/dialog_placement.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

#include <algorithm>

QStringList nameFiltersFrom(const QString& pipeText) {
    const QStringList parts = pipeText.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts two at a time. "Text|*.txt|" splits into "Text", "*.txt" and an empty tail;
    // the tail has no partner, so the loop ends after one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        if (description.isEmpty())
            continue;
        // Qt separates patterns by spaces, so "*.a;*.b" becomes "*.a *.b". A description that
        // already has a bracket is used unchanged and its pattern part is ignored.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the brackets of the description.
        filters << (description.contains(QLatin1Char('('))
                        ? description
                        : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

TMyFileDialog::TMyFileDialog(QWidget* parent, TOpenSaveData& data, const QString& title,
                             AcceptMode mode)
    : QFileDialog(parent), m_data(data) {
    // Qt's own dialog: the same on every desktop, and it can be centred (a portal dialog can't).
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(mode);
    if (!title.isEmpty())
        setWindowTitle(title);
    const QStringList filters = nameFiltersFrom(data.filter);
    if (!filters.isEmpty()) {
        setNameFilters(filters);
        // The index counts from 1 among the filters kept by nameFiltersFrom; one out of range
        // leaves Qt's own selection.
        if (data.filterIndex >= 1 && data.filterIndex <= filters.size())
            selectNameFilter(filters[data.filterIndex - 1]);
    }
    if (!data.initialDir.isEmpty())
        setDirectory(data.initialDir);
    if (!data.fileName.isEmpty())
        selectFile(data.fileName);
    setDefaultSuffix(data.defaultExt);
    setOption(QFileDialog::DontConfirmOverwrite, !data.overwritePrompt);
    setFileMode(data.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
}

int TMyFileDialog::Execute() {
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) {
        m_data.error = 0; // the user cancelled: no extended error
        return 2;
    }
    m_data.fileName = selectedFiles().first();
    // indexOf gives -1 for a filter not in the list, so 0 is stored then; the first filter gives
    // 1.
    m_data.filterIndex = nameFilters().indexOf(selectedNameFilter()) + 1;
    m_data.error = 0;
    return 1;
}

void TMyFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    // Show events can come again, so the flag keeps a later one from undoing the user's move or
    // resize. Columns are fitted before centring because fitting may widen the dialog.
    if (!m_centred) {
        m_centred = true;
        fitFileColumns(*this);
        centreOnOwner();
    }
}

void fitFileColumns(QFileDialog& dialog) {
    // Finds Qt's detail view by its object name; without it, or with fewer than four columns, the
    // dialog stays as it is.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || view->header()->count() < 4)
        return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    const QFontMetrics titles(header->font());
    // The model's own texts at their longest: a size in KiB with a decimal, a folder's type, a
    // date late in the year and the day.
    const QString date = QLocale::system().toString(
        QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    const QString longest[] = {QString(), QLocale::system().formattedDataSize(1023900),
                               QStringLiteral("Folder"), date};
    const int padding = 3 * metrics.horizontalAdvance(QLatin1Char('M'));
    int extra = 0;
    for (int column = 1; column < 4; ++column) {
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        // The wider of cell text and title counts, plus padding. Texts of 60 and 40 pixels with an
        // M of 12 need 60 + 36 = 96; a column now 80 wide grows by 16.
        const int needed =
            std::max(metrics.horizontalAdvance(longest[column]), titles.horizontalAdvance(title)) +
            padding;
        const int now = header->sectionSize(column);
        if (needed > now) {
            header->resizeSection(column, needed);
            extra += needed - now;
        }
    }
    // The last column must stop stretching so that column 0 alone takes up the slack.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Growing the dialog by the same amount keeps the wider columns from eating into the Name
    // column.
    if (extra > 0)
        dialog.resize(dialog.width() + extra, dialog.height());
}

void TMyFileDialog::centreOnOwner() {
    centreOnOwnersScreen(this, parentWidget());
}

TMyFileOpenDialog::TMyFileOpenDialog(QWidget* parent, TOpenSaveData& data, const QString& title)
    : TMyFileDialog(parent, data, title, QFileDialog::AcceptOpen) {}

TMyFileSaveDialog::TMyFileSaveDialog(QWidget* parent, TOpenSaveData& data, const QString& title)
    : TMyFileDialog(parent, data, title, QFileDialog::AcceptSave) {}
