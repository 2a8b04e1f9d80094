#include "operations/unit_operations.h"

#include <string>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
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

// Opens the unit that slot 0 of the last detection names, as every
// operation of the dialog does.
UnitOpener LastDetectionOpener(const WorkerContext& context)
{
    return [&context](UnitLink& link) {
        UnitDetection units;
        context.screen.RunStep([&](OperationScreen& s) { units = s.Units(); });
        return SlotZeroOpener(units)(link);
    };
}

// The block as far as it came: the screen keeps it, the screen's controls
// are not updated from it.
void KeepBlock(const WorkerContext& context, const PropertyBlock& block)
{
    context.screen.RunStep([&](OperationScreen& s) { s.Block() = block; });
}

// What a job that ended before its order leaves: the screen keeps the
// pieces read (nothing when the unit was not found), and the failure is told.
void ReportReadFailure(const WorkerContext& context, const UnitJobResult& result)
{
    if (result.failedAt == UnitJobStep::Read) KeepBlock(context, result.before);
    ReportFailure(context, result.failure);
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

void KeepResult(const WorkerContext& context, const UnitJobResult& result)
{
    if (context.result) *context.result = result;
}

// The checked items from the screen laid over the unit's block, on the
// screen's thread.
bool TakeCheckedItems(const WorkerContext& context, PropertyBlock& block)
{
    bool passed = false;
    context.screen.RunStep([&](OperationScreen& s) { passed = LayCheckedItems(s, block); });
    return passed;
}

}  // namespace

bool LayCheckedItems(OperationScreen& s, PropertyBlock& block)
{
    s.Block() = block;
    DataExchange exchange(s.Controls(), true, s.UnitBlockRead());
    if (!SyncBlockAndScreen(exchange, s.Block(), false)) return false;
    block = s.Block();
    return true;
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

bool IsAbnormalBlock(const PropertyBlock& block)
{
    return block[0] == 0x01 && block[1] == 0x01 && block[2] == 0x19 && block[5] == 0x68 &&
           block[kUnitTypeOffset] == 0xFF;
}

void ReadWorker(const WorkerContext& context)
{
    UnitJob job;
    job.open = LastDetectionOpener(context);
    job.timeouts = kReadTimeouts;
    job.progress = [&](const UnitJobProgress& progress) {
        if (progress.stage == UnitJobStage::Reading) ShowStatus(context, kReadStartText);
    };
    UnitJobResult result = RunUnitJob(job, context.stop, &context.pieces);
    if (!result.Ok()) {
        ReportReadFailure(context, result);
    } else {
        bool shown = false;
        context.screen.RunStep([&](OperationScreen& s) { shown = ShowReadBlock(s, result.before); });
        if (!shown) {
            result.failedAt = UnitJobStep::Show;
            result.failure = kReadShowFailedText;
            ShowWarning(context, kReadShowFailedText);
        }
    }
    KeepResult(context, result);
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
    UnitJob job;
    job.open = LastDetectionOpener(context);
    job.timeouts = kWriteTimeouts;
    job.progress = [&](const UnitJobProgress& progress) {
        if (progress.stage == UnitJobStage::Reading) ShowStatus(context, kReadStartText);
        if (progress.stage == UnitJobStage::Writing) ShowStatus(context, kWritingText);
    };
    job.order = [&](PropertyBlock& block, std::string& why) {
        ShowStatus(context, kReadSucceededText);
        why = kInvalidEntryText;
        return TakeCheckedItems(context, block);
    };
    const UnitJobResult result = RunUnitJob(job, context.stop, &context.pieces);
    switch (result.failedAt) {
    case UnitJobStep::None:
        KeepBlock(context, result.answered);
        ShowStatus(context, kWriteSucceededText);
        break;
    case UnitJobStep::Order:
        // No box: the refused entry has shown its own.
        ShowStatus(context, result.failure);
        break;
    case UnitJobStep::Write:
        KeepBlock(context, result.answered);
        ReportFailure(context, result.failure);
        break;
    default:
        ReportReadFailure(context, result);
        break;
    }
    KeepResult(context, result);
    EndOperation(context);
}

void ResetWorker(const WorkerContext& context)
{
    UnitLink link;
    SetLinkTimeouts(link, kResetTimeouts);
    ShowStatus(context, kResetStartText);
    if (LastDetectionOpener(context)(link) == OPEN_NOT_FOUND) {
        ShowStatus(context, kOpenFailedText);
    } else {
        std::string errorText;
        if (ResetFunctionBoard(link, &context.stop, errorText)) ShowStatus(context, kResetDoneText);
        else ShowStatus(context, errorText);
        CloseUnit(link);
    }
    EndOperation(context);
}
