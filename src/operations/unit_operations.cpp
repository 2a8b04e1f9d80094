#include "operations/unit_operations.h"

#include <chrono>
#include <string>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "common/clock.h"
#include "form/control_ids.h"
#include "form/item_enabling.h"
#include "form/unit_layout.h"
#include "form/unit_types.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"

namespace {

void ShowStatus(const WorkerContext& context, std::string_view text)
{
    context.screen.RunStep([&](OperationScreen& s) { s.ShowStatus(std::string(text)); });
}

void ShowWarning(const WorkerContext& context, std::string_view text)
{
    context.screen.RunStep(
        [&](OperationScreen& s) { s.Controls().ShowMessage(std::string(text), MessageIcon::Warning); });
}

// The status line and then a warning box, both with text.
void ReportFailure(const WorkerContext& context, std::string_view text)
{
    ShowStatus(context, text);
    ShowWarning(context, text);
}

// Opens the unit that slot 0 of the last detection names, with the
// operation's link time-outs, and runs work on it (OPEN_IN_USE goes on too:
// the first exchange then fails); closes the link afterwards.
template <class Work>
void WorkOnUnit(const WorkerContext& context, LinkTimeouts timeouts, std::string_view startText,
                bool notFoundBox, Work work)
{
    UnitLink link;
    SetLinkTimeouts(link, timeouts);
    ShowStatus(context, startText);
    UnitDetection units;
    context.screen.RunStep([&](OperationScreen& s) { units = s.Units(); });
    if (OpenUnit(units.interfacesPerUnit, units.units.slots[0], link, units.unitCount) == OPEN_NOT_FOUND) {
        if (notFoundBox) ReportFailure(context, kOpenFailedText);
        else ShowStatus(context, kOpenFailedText);
        return;
    }
    work(link);
    CloseUnit(link);
}

// The block as far as it came: the screen keeps it, the screen's controls
// are not updated from it.
void KeepBlock(const WorkerContext& context, const PropertyBlock& block)
{
    context.screen.RunStep([&](OperationScreen& s) { s.Block() = block; });
}

// The unit's block, read afresh into block. When the read fails, the screen
// keeps the pieces read and 0xFF for the rest, and the failure is told.
bool ReadUnitBlock(const WorkerContext& context, UnitLink& link, PropertyBlock& block)
{
    std::string errorText;
    block = UnreadPropertyBlock();
    if (ReadPropertyBlock(link, block, &context.stop, errorText)) return true;
    KeepBlock(context, block);
    ReportFailure(context, errorText);
    return false;
}

// Ends the operation: the screen ends the busy state (after what it must do
// first) and whatever waited for the end goes on. extra runs in the same
// step, so no click can come in between.
void EndOperation(const WorkerContext& context, const std::function<void(OperationScreen&)>& extra = {})
{
    context.screen.RunStep([&](OperationScreen& s) {
        s.OperationEnded();
        if (extra) extra(s);
    });
}

// The checked items from the screen laid over the unit's block. False when
// an entry was refused (its own message has been shown).
bool TakeCheckedItems(const WorkerContext& context, PropertyBlock& block)
{
    bool passed = false;
    context.screen.RunStep([&](OperationScreen& s) {
        s.Block() = block;
        DataExchange exchange(s.Controls(), true, s.UnitBlockRead());
        passed = SyncBlockAndScreen(exchange, s.Block(), false);
        block = s.Block();
    });
    return passed;
}

}  // namespace

void SetLinkTimeouts(UnitLink& link, LinkTimeouts timeouts)
{
    link.readTimeoutMs = static_cast<std::uint32_t>(IoTimeoutFor(timeouts.read).count());
    link.writeTimeoutMs = static_cast<std::uint32_t>(IoTimeoutFor(timeouts.write).count());
}

bool ShowReadBlock(OperationScreen& s, const PropertyBlock& block)
{
    s.Block() = block;
    s.SetUnitBlockRead();
    ControlOps& ops = s.Controls();
    const std::uint8_t unitType = s.Block()[kUnitTypeOffset];
    ApplyUnitLayout(ops, unitType);
    UpdateItemEnabling(ops, s.Block());
    RebuildChannelList(ops, s.Block());
    DataExchange exchange(ops, false, true);
    if (!SyncBlockAndScreen(exchange, s.Block(), true)) {
        s.ShowStatus(std::string(kReadShowFailedText));
        return false;
    }
    ops.SetText(kUnitTypeFieldId, UnitTypeText(unitType));
    s.ShowStatus(std::string(kReadSucceededText));
    return true;
}

bool PieceWriteGuard::BeginPieces()
{
    std::lock_guard lock(m_mutex);
    if (m_exitAsked) return false;
    m_sendingPieces = true;
    return true;
}

void PieceWriteGuard::EndPieces()
{
    std::lock_guard lock(m_mutex);
    m_sendingPieces = false;
}

bool PieceWriteGuard::AskExit()
{
    std::lock_guard lock(m_mutex);
    m_exitAsked = true;
    return !m_sendingPieces;
}

bool IsAbnormalBlock(const PropertyBlock& block)
{
    return block[0] == 0x01 && block[1] == 0x01 && block[2] == 0x19 && block[5] == 0x68 &&
           block[kUnitTypeOffset] == 0xFF;
}

void ReadWorker(const WorkerContext& context)
{
    WorkOnUnit(context, kReadTimeouts, kReadStartText, true, [&](UnitLink& link) {
        PropertyBlock block;
        if (!ReadUnitBlock(context, link, block)) return;
        bool shown = false;
        context.screen.RunStep([&](OperationScreen& s) { shown = ShowReadBlock(s, block); });
        if (!shown) ShowWarning(context, kReadShowFailedText);
    });
    // The abnormal block is told after the end, in the same step, so that the
    // buttons it disables cannot be clicked first.
    EndOperation(context, [](OperationScreen& s) {
        if (!IsAbnormalBlock(s.Block())) return;
        s.Controls().ShowMessage(std::string(kAbnormalBlockText), MessageIcon::Error);
        s.Controls().EnableControl(kWriteButtonId, false);
        s.Controls().EnableControl(kFileToScreenButtonId, false);
    });
}

void WriteWorker(const WorkerContext& context)
{
    WorkOnUnit(context, kWriteTimeouts, kReadStartText, true, [&](UnitLink& link) {
        PropertyBlock block;
        if (!ReadUnitBlock(context, link, block)) return;
        ShowStatus(context, kReadSucceededText);
        if (!TakeCheckedItems(context, block)) {
            ShowStatus(context, kInvalidEntryText);
            return;
        }
        ShowStatus(context, kWritingText);
        if (context.blockToWrite) *context.blockToWrite = block;
        std::string errorText;
        bool written = false;
        if (context.pieces.BeginPieces()) {
            // From the first piece on, no stop cuts the write: a unit half
            // new, half old is worse than a late exit. A piece still ends
            // at the exchange's own limits: its budget for a silent unit,
            // its time limit for one that floods the link with answers to
            // other requests.
            written = WritePropertyBlock(link, block, nullptr, errorText);
            context.pieces.EndPieces();
        } else {
            errorText = kExchangeFailedText;
        }
        KeepBlock(context, block);
        if (written) ShowStatus(context, kWriteSucceededText);
        else ReportFailure(context, errorText);
    });
    EndOperation(context);
}

void ResetWorker(const WorkerContext& context)
{
    WorkOnUnit(context, kResetTimeouts, kResetStartText, false, [&](UnitLink& link) {
        std::string errorText;
        if (ResetFunctionBoard(link, &context.stop, errorText)) ShowStatus(context, kResetDoneText);
        else ShowStatus(context, errorText);
    });
    EndOperation(context);
}
