#pragma once
// Message boxes and file dialogs go through the installed prompter, so that
// tests can record them instead of blocking on a modal window.

#include <QStringList>
#include <optional>
#include <string>

#include "block/control_ops.h"

// Caption of every message box, and the application's name.
inline constexpr const char* kApplicationName = "無線ユニットパラメータ設定ソフト";

struct FileDialogRequest {
    // Filter pairs as "description|patterns|...||"; several patterns are
    // separated by ';'. The first pair is selected.
    std::string filter;
    std::string defaultExtension;  // without the dot
    std::string initialName;       // may be empty
    std::string folder;            // where the dialog starts; empty: its own choice
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // A modal box with an OK button only and kApplicationName as caption.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // The full path of the chosen file, or nothing when the user cancels.
    virtual std::optional<std::string> AskOpenFileName(const FileDialogRequest& request) = 0;
    // The save dialog asks before an existing file is overwritten.
    virtual std::optional<std::string> AskSaveFileName(const FileDialogRequest& request) = 0;
    // A question with Yes and No, kApplicationName as caption: true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // A folder; nothing when the user cancels. request's folder is where
    // the dialog starts.
    virtual std::optional<std::string> AskFolder(const FileDialogRequest& request) = 0;
    // Closes every box and file dialog of this prompter that is open, and
    // what they opened themselves, as if cancelled: a box's call returns, a
    // file dialog's gives no name.
    virtual void CloseOpenDialogs() = 0;
};

// QMessageBox and QFileDialog.
Prompter& QtPrompter();

// The prompter in use; QtPrompter() unless another was installed.
Prompter& CurrentPrompter();

// Installs prompter for the whole process (nullptr restores QtPrompter()).
// It must outlive its installation. Called on the dialog's thread.
void InstallPrompter(Prompter* prompter);

// The Qt name filter list of an MFC-style filter string.
QStringList QtNameFilters(const std::string& filter);
