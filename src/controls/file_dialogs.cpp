#include "controls/file_dialogs.h"

#include <QGuiApplication>
#include <QScreen>

QStringList nameFiltersFrom(const QString& pipeText) {
    const QStringList parts = pipeText.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        if (description.isEmpty())
            continue;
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
    m_data.filterIndex = nameFilters().indexOf(selectedNameFilter()) + 1;
    m_data.error = 0;
    return 1;
}

void TMyFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        centreOnScreen();
    }
}

void TMyFileDialog::centreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = frameGeometry();
    move(area.left() + (area.width() - frame.width()) / 2,
         area.top() + (area.height() - frame.height()) / 2);
}

TMyFileOpenDialog::TMyFileOpenDialog(QWidget* parent, TOpenSaveData& data, const QString& title)
    : TMyFileDialog(parent, data, title, QFileDialog::AcceptOpen) {}

TMyFileSaveDialog::TMyFileSaveDialog(QWidget* parent, TOpenSaveData& data, const QString& title)
    : TMyFileDialog(parent, data, title, QFileDialog::AcceptSave) {}
