/*
 * Shows the message boxes and file dialogs with Qt's own widgets, and holds the pointer that
 * decides which prompter the program uses. Each prompt builds its dialog on the stack, lists it in
 * m_open and blocks in exec(), whose nested event loop keeps the thread responsive. Code run by
 * that loop can therefore call CloseOpenDialogs, which rejects the listed dialogs so that the
 * blocked calls return. The file and folder prompts differ only in their modes and share Run,
 * which gets its filters from QtNameFilters.
 */
#include "screen/prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <vector>

#include "screen/dialog_builder.h"

namespace {

class DefaultPrompter final : public Prompter {
public:
    void ShowMessage(const std::string& text, MessageIcon icon) override
    {
        QMessageBox::Icon shown = QMessageBox::Warning;
        if (icon == MessageIcon::Error) shown = QMessageBox::Critical;
        if (icon == MessageIcon::Information) shown = QMessageBox::Information;
        QMessageBox box(shown, QString::fromUtf8(kApplicationName), CaptionForDisplay(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        // Declared after the box, so it is destroyed first: the list entry goes before the dialog
        // it points to.
        const WhileOpen open(m_open, box);
        box.exec();
    }

    std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        const WhileOpen open(m_open, dialog);
        return Run(dialog, request);
    }

    std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Accepts a name that does not exist yet, which ExistingFile would refuse.
        dialog.setFileMode(QFileDialog::AnyFile);
        // Asking before overwriting is QFileDialog's default for saving.
        const WhileOpen open(m_open, dialog);
        return Run(dialog, request);
    }

    bool AskYesNo(const std::string& text) override
    {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationName), CaptionForDisplay(text),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        // Enter answers No, and a box that is closed or rejected also counts as No, since only Yes
        // compares equal below.
        box.setDefaultButton(QMessageBox::No);
        const WhileOpen open(m_open, box);
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<std::string> AskFolder(const FileDialogRequest& request) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        const WhileOpen open(m_open, dialog);
        return Run(dialog, request);
    }

    void CloseOpenDialogs() override
    {
        // The innermost first; a file dialog's own question (overwrite?) is
        // a dialog of its own, closed before the file dialog.
        const std::vector<QPointer<QDialog>> open = m_open;
        // Walks a copy, so a prompt opened or ended while a dialog is being rejected cannot
        // invalidate the iterators.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            // A QPointer turns null when its dialog is deleted.
            if (!*it) continue;
            for (QDialog* own : (*it)->findChildren<QDialog*>())
                if (own->isVisible()) own->reject();
            (*it)->reject();
        }
    }

private:
    // Keeps a dialog in the list of open ones while it runs.
    class WhileOpen {
    public:
        // Prompts nest on one thread, so the last one opened is the first to end and pop_back
        // removes the right entry.
        WhileOpen(std::vector<QPointer<QDialog>>& open, QDialog& dialog) : m_open(open) { m_open.push_back(&dialog); }
        ~WhileOpen() { m_open.pop_back(); }
        // A copy would pop a second entry, belonging to another dialog.
        WhileOpen(const WhileOpen&) = delete;
        WhileOpen& operator=(const WhileOpen&) = delete;

    private:
        std::vector<QPointer<QDialog>>& m_open;
    };

    static std::optional<std::string> Run(QFileDialog& dialog, const FileDialogRequest& request)
    {
        const QStringList filters = QtNameFilters(request.filter);
        dialog.setNameFilters(filters);
        if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
        dialog.setDefaultSuffix(QString::fromUtf8(request.defaultExtension));
        // Set before the name, so that a bare file name is selected in this folder.
        if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder));
        if (!request.initialName.empty()) dialog.selectFile(QString::fromUtf8(request.initialName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }

    // On the dialog's thread only, as every prompt is.
    std::vector<QPointer<QDialog>> m_open;
};

std::atomic<Prompter*> g_installedPrompter{nullptr};

}  // namespace

Prompter& QtPrompter()
{
    // Created on first use and kept until the program ends, so the reference stays valid.
    static DefaultPrompter prompter;
    return prompter;
}

Prompter& CurrentPrompter()
{
    // Loaded once, so the pointer tested is also the one used.
    Prompter* installed = g_installedPrompter.load();
    return installed ? *installed : QtPrompter();
}

void InstallPrompter(Prompter* prompter) { g_installedPrompter.store(prompter); }

// Takes the parts in pairs: "Text (*.txt)|*.txt|All (*.*)|*.*||" gives "Text (*.txt)" and "All
// (*)". The empty part after the last pair ends the list, and an empty filter gives an empty list.
QStringList QtNameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromUtf8(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Windows matches "*.*" against every name, with or without a dot;
            // Qt's "*" does that, its "*.*" would skip names without one.
            if (pattern == u"*.*") pattern = QStringLiteral("*");
        }
        QString description = parts[i];
        // The description already names its patterns; Qt reads the last
        // parenthesis as the patterns, so give it the real ones.
        const qsizetype paren = description.lastIndexOf(u'(');
        // A description that starts with its only parenthesis stays whole, as cutting there would
        // leave it empty.
        if (paren > 0) description = description.left(paren).trimmed();
        // Both values go in with one arg call, so a "%2" inside a description is not replaced.
        filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(u' '));
    }
    return filters;
}
