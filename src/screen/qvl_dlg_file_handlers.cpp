// The dialog's property file commands: load a file onto the screen (button
// 1041) and save the screen's settings as a file (button 1040). They run on
// the dialog's thread.

#include <filesystem>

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

std::optional<std::string> CQVLDlg::AskPropertyFileName(bool save)
{
    const std::optional<std::string> path =
        save ? CurrentPrompter().AskSaveFileName(
                   {kSaveFilter, kPropertyFileExtension, kSaveInitialName, m_propertyFileFolder})
             : CurrentPrompter().AskOpenFileName({kLoadFilter, kPropertyFileExtension, "", m_propertyFileFolder});
    if (path) m_propertyFileFolder = std::filesystem::path(*path).parent_path().string();
    return path;
}

void CQVLDlg::ReportFileFailure(const char* text)
{
    ShowStatus(text);
    m_controls.ShowMessage(text, MessageIcon::Warning);
}

void CQVLDlg::OnLoadPropertyFile() { m_life.LoadClicked(); }

void CQVLDlg::RunLoadDialog()
{
    ShowStatus("");
    const std::optional<std::string> path = AskPropertyFileName(false);
    if (!path) return;
    if (const char* failure = LoadPropertyFileOntoScreen(*path, m_controls, m_block, m_bUnitBlockRead != 0)) {
        ReportFileFailure(failure);
        return;
    }
    ShowStatus(kPropertyFileLoadedText);
}

void CQVLDlg::OnSavePropertyFile() { m_life.SaveClicked(); }

void CQVLDlg::CancelFileDialog() { CurrentPrompter().CloseOpenDialogs(); }

std::optional<PropertyBlock> CQVLDlg::TakeSaveBlock(bool intoBlock)
{
    // While an operation runs, the status line is its own and its worker's
    // steps set the block: what the screen shows is laid over a copy.
    if (intoBlock) ShowStatus("");
    PropertyBlock copy = m_block;
    PropertyBlock& block = intoBlock ? m_block : copy;
    DataExchange exchange(m_controls, true, m_bUnitBlockRead != 0);
    if (!SyncBlockAndScreen(exchange, block, false)) return std::nullopt;
    return block;
}

void CQVLDlg::RunSaveDialog(const PropertyBlock& block)
{
    ShowStatus("");
    const std::optional<std::string> path = AskPropertyFileName(true);
    if (!path) return;
    // What the screen held at the click, whatever has come since.
    if (!ReplaceFileContents(*path, FormatPropertyFile(block))) {
        ReportFileFailure(kPropertyFileSaveFailedText);
        return;
    }
    ShowStatus(kPropertyFileSavedText);
}
