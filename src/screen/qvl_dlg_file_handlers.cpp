// The dialog's property file commands: load a file onto the screen (button
// 1041) and save the screen's settings as a file (button 1040). They run on
// the dialog's thread.

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "files/file_replace.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "operations/property_file_load.h"
#include "screen/prompter.h"
#include "screen/qvl_dlg.h"

namespace {

constexpr char kLoadFilter[] =
    "All Property Files (*.txt;*.srec)|*.txt; *.srec|MSP430-txt Files (*.txt)|*.txt|"
    "Motorola S-files (*.srec)|*.srec|All Files (*.*)|*.*||";
constexpr char kSaveFilter[] = "All Property Files (*.txt)|*.txt|MSP430-txt Files (*.txt)|*.txt|All Files (*.*)|*.*||";
constexpr char kPropertyFileExtension[] = "txt";
constexpr char kSaveInitialName[] = "property";

}  // namespace

void CQVLDlg::ReportFileFailure(const char* text)
{
    ShowStatus(text);
    m_controls.ShowMessage(text, MessageIcon::Warning);
}

void CQVLDlg::OnLoadPropertyFile()
{
    ShowStatus("");
    const std::optional<std::string> path =
        CurrentPrompter().AskOpenFileName({kLoadFilter, kPropertyFileExtension, ""});
    if (!path) return;
    if (const char* failure = LoadPropertyFileOntoScreen(*path, m_controls, m_block, m_bUnitBlockRead != 0)) {
        ReportFileFailure(failure);
        return;
    }
    ShowStatus(kPropertyFileLoadedText);
}

void CQVLDlg::OnSavePropertyFile()
{
    // The running operation's worker owns the block until it ends; the save
    // then runs as if clicked at that moment (RunPendingSave).
    if (m_bBusy != 0) {
        m_bSavePending = true;
        return;
    }
    ShowStatus("");
    DataExchange exchange(m_controls, true, m_bUnitBlockRead != 0);
    if (!SyncBlockAndScreen(exchange, m_block, false)) return;
    const std::optional<std::string> path =
        CurrentPrompter().AskSaveFileName({kSaveFilter, kPropertyFileExtension, kSaveInitialName});
    if (!path) return;
    if (!ReplaceFileContents(*path, FormatPropertyFile(m_block))) {
        ReportFileFailure(kPropertyFileSaveFailedText);
        return;
    }
    ShowStatus(kPropertyFileSavedText);
}

void CQVLDlg::RunPendingSave()
{
    if (!m_bSavePending) return;
    m_bSavePending = false;
    OnSavePropertyFile();
}
