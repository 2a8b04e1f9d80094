#include "operations/headless_operations.h"

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "files/property_file_texts.h"
#include "form/item_input.h"
#include "operations/operation_texts.h"
#include "operations/property_file_load.h"
#include "operations/unit_operations.h"

namespace {

// The item whose value control has the focus: the one the item pass
// refused, as it puts the focus there.
const ItemKey* FocusedItem(const HeadlessScreen& screen)
{
    // Focus 0 stands for no control here; without that test it would match any field whose control
    // or fraction ID is 0.
    const int focused = screen.Headless().FocusedControl();
    for (const ItemKey& key : kItemKeys)
        for (const ItemField& field : key.fields)
            if (focused != 0 && (field.control == focused || field.fraction == focused)) return &key;
    return nullptr;
}

// The text a rejected entry showed, or the status line's when it showed
// none, after the key of the item it belongs to.
std::string RejectionText(const HeadlessScreen& screen, std::size_t firstMessage)
{
    // Of several boxes since firstMessage the last one counts, as the latest refusal.
    const std::vector<std::string> shown = screen.BoxTexts(firstMessage);
    const std::string text = shown.empty() ? std::string(kInvalidEntryText) : shown.back();
    const ItemKey* item = FocusedItem(screen);
    return item ? std::string(item->key) + ": " + text : text;
}

// What the ticked items hold on the screen, as show prints them.
ItemValues TickedItemValues(HeadlessScreen& screen)
{
    // The values come out in the order of kItemKeys, not in the order they were typed, and a
    // ticked item that is not shown is left out.
    ItemValues values;
    const ControlOps& ops = screen.Controls();
    for (const ItemKey& key : kItemKeys)
        if (ops.IsChecked(key.checkBox) && IsItemShown(ops, key))
            values.emplace_back(std::string(key.key), JoinItemValues(ShownItemValues(ops, key)));
    return values;
}

}  // namespace

bool ReadUnitOntoScreen(HeadlessScreen& screen, const UnitDetection& units, const std::atomic<int>& stop,
                        std::string& failure)
{
    screen.SetUnits(units);
    PieceWriteGuard pieces;
    UnitJobResult result;
    ReadWorker(WorkerContext{screen, stop, pieces, &result});
    if (result.Ok()) return true;
    failure = result.failure;
    return false;
}

std::optional<std::string> UnknownKey(const WriteOrder& order)
{
    // Ticked keys are looked through before typed ones, so with an unknown key in both lists the
    // one in items is returned.
    for (const std::string& key : order.items)
        if (FindItemKey(key) == nullptr) return key;
    for (const auto& [key, value] : order.values)
        if (FindItemKey(key) == nullptr) return key;
    return std::nullopt;
}

bool EnterOrder(HeadlessScreen& screen, const WriteOrder& order, std::string& failure)
{
    // Checked before anything touches the screen; the FindItemKey results dereferenced below rely
    // on it.
    if (const std::optional<std::string> unknown = UnknownKey(order)) {
        failure = "no item is called '" + *unknown + "'";
        return false;
    }
    ControlOps& ops = screen.Controls();
    if (!order.file.empty()) {
        std::string detail;
        if (const char* text = LoadPropertyFileOntoScreen(order.file, ops, screen.Block(), screen.UnitBlockRead(), &detail)) {
            failure = std::string(text) + (detail.empty() ? "" : " (" + detail + ")");
            return false;
        }
        screen.ShowStatus(kPropertyFileLoadedText);
    }
    // Ticks and typed values come after the file, so they act on the loaded contents. A failure
    // partway leaves the earlier steps on the screen.
    if (order.allItems) TickAllItems(ops, screen.Block());
    for (const std::string& key : order.items) {
        if (!TickItem(ops, screen.Block(), *FindItemKey(key), failure)) return false;
    }
    for (const auto& [key, value] : order.values) {
        if (!TypeItemValue(ops, screen.Block(), screen.UnitBlockRead(), *FindItemKey(key), value, failure)) return false;
    }
    return true;
}

WriteReport WriteOrderToUnit(const WriteOrder& order, const UnitOpener& open, const std::atomic<int>& stop,
                             const std::function<void(const UnitJobProgress&)>& progress)
{
    WriteReport report;
    HeadlessScreen screen;
    WriteResult refused = WriteResult::Failed;
    UnitJob job;
    job.open = open;
    job.timeouts = kWriteTimeouts;
    job.progress = progress;
    // The unit's block on the screen, the order entered as a technician
    // enters it, and the ticked items laid over the block as the dialog's
    // write lays them.
    job.order = [&](PropertyBlock& block, std::string& why) {
        report.unitType = block[kUnitTypeOffset];
        if (!ShowReadBlock(screen, block)) {
            why = kReadShowFailedText;
            return false;
        }
        report.unitRead = true;
        report.before = block;
        // The dialog keeps its write button disabled after such a block.
        if (IsAbnormalBlock(block)) {
            why = kAbnormalBlockText;
            return false;
        }
        if (!EnterOrder(screen, order, why)) {
            report.fileOfOtherType = why.rfind(kPropertyFileModelText, 0) == 0;
            refused = WriteResult::Unusable;
            return false;
        }
        report.written = TickedItemValues(screen);
        const std::size_t firstMessage = screen.Headless().Messages().size();
        if (!LayCheckedItems(screen, block)) {
            why = RejectionText(screen, firstMessage);
            refused = WriteResult::Rejected;
            return false;
        }
        return true;
    };
    bool readBackShown = true;
    if (order.verify) {
        job.verify = [&](const PropertyBlock& sent, const PropertyBlock& readBack, std::string& why) {
            HeadlessScreen unit;
            if (!ShowReadBlock(unit, readBack)) {
                readBackShown = false;
                why = std::string(kReadBackFailedLead) + std::string(kReadShowFailedText);
                return false;
            }
            HeadlessScreen expected;
            ShowReadBlock(expected, sent);
            const std::vector<std::size_t> stamp = DateStampOffsets();
            report.mismatch = CompareScreens(expected, unit, stamp);
            report.verified = true;
            why = kReadBackDiffersText;
            return report.mismatch.Equal();
        };
    }
    const UnitJobResult result = RunUnitJob(job, stop);
    if (readBackShown) report.after = result.after;
    report.text = result.failure;
    switch (result.failedAt) {
    case UnitJobStep::None:
        report.result = WriteResult::Written;
        break;
    case UnitJobStep::Order:
        report.result = refused;
        break;
    case UnitJobStep::ReadBack:
        report.text = std::string(kReadBackFailedLead) + result.failure;
        report.result = WriteResult::Mismatch;
        break;
    case UnitJobStep::Verify:
        report.result = WriteResult::Mismatch;
        break;
    default:
        report.result = WriteResult::Failed;
        break;
    }
    return report;
}

WriteReport WriteOrderToUnit(const WriteOrder& order, const UnitDetection& units, const std::atomic<int>& stop)
{
    return WriteOrderToUnit(order, SlotZeroOpener(units), stop);
}

WriteReport TryOrderOnBlock(const WriteOrder& order, const PropertyBlock& block)
{
    WriteReport report;
    HeadlessScreen screen;
    ShowReadBlock(screen, block);
    report.unitRead = true;
    report.unitType = block[kUnitTypeOffset];
    const auto finish = [&](WriteResult result) {
        report.result = result;
        return report;
    };
    if (!EnterOrder(screen, order, report.text)) return finish(WriteResult::Unusable);
    const std::size_t firstMessage = screen.Headless().Messages().size();
    // The conversion works on a copy that is then dropped; only whether it succeeds matters, and
    // Written here means just that.
    PropertyBlock converted = block;
    DataExchange exchange(screen.Controls(), true, true);
    if (!SyncBlockAndScreen(exchange, converted, false)) {
        report.text = RejectionText(screen, firstMessage);
        return finish(WriteResult::Rejected);
    }
    return finish(WriteResult::Written);
}
