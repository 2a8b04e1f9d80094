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
    const std::vector<std::string> shown = screen.BoxTexts(firstMessage);
    const std::string text = shown.empty() ? std::string(kInvalidEntryText) : shown.back();
    const ItemKey* item = FocusedItem(screen);
    return item ? std::string(item->key) + ": " + text : text;
}

// What the ticked items hold on the screen, as show prints them.
ItemValues TickedItemValues(HeadlessScreen& screen)
{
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
    ReadWorker(WorkerContext{screen, stop, pieces});
    if (screen.Status() != kReadSucceededText) {
        failure = screen.Status();
        return false;
    }
    return true;
}

std::optional<std::string> UnknownKey(const WriteOrder& order)
{
    for (const std::string& key : order.items)
        if (FindItemKey(key) == nullptr) return key;
    for (const auto& [key, value] : order.values)
        if (FindItemKey(key) == nullptr) return key;
    return std::nullopt;
}

bool EnterOrder(HeadlessScreen& screen, const WriteOrder& order, std::string& failure)
{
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
    if (order.allItems) TickAllItems(ops, screen.Block());
    for (const std::string& key : order.items) {
        if (!TickItem(ops, screen.Block(), *FindItemKey(key), failure)) return false;
    }
    for (const auto& [key, value] : order.values) {
        if (!TypeItemValue(ops, screen.Block(), screen.UnitBlockRead(), *FindItemKey(key), value, failure)) return false;
    }
    return true;
}

WriteReport WriteOrderToUnit(const WriteOrder& order, const UnitDetection& units, const std::atomic<int>& stop)
{
    WriteReport report;
    HeadlessScreen screen;
    report.unitRead = ReadUnitOntoScreen(screen, units, stop, report.text);
    report.unitType = screen.Block()[kUnitTypeOffset];
    const auto finish = [&](WriteResult result) {
        report.result = result;
        return report;
    };
    if (!report.unitRead) return finish(WriteResult::Failed);
    report.before = screen.Block();
    // The dialog keeps its write button disabled after such a block.
    if (IsAbnormalBlock(screen.Block())) {
        report.text = kAbnormalBlockText;
        return finish(WriteResult::Failed);
    }
    if (!EnterOrder(screen, order, report.text)) {
        report.fileOfOtherType = report.text.rfind(kPropertyFileModelText, 0) == 0;
        return finish(WriteResult::Unusable);
    }
    report.written = TickedItemValues(screen);

    PieceWriteGuard pieces;
    PropertyBlock sent = screen.Block();
    const std::size_t firstWriteMessage = screen.Headless().Messages().size();
    WriteWorker(WorkerContext{screen, stop, pieces, &sent});
    if (screen.Status() == kInvalidEntryText) {
        report.text = RejectionText(screen, firstWriteMessage);
        return finish(WriteResult::Rejected);
    }
    if (screen.Status() != kWriteSucceededText) {
        report.text = screen.Status();
        return finish(WriteResult::Failed);
    }
    if (!order.verify) return finish(WriteResult::Written);

    // The pieces are out: the read back is not cut short any more.
    static const std::atomic<int> kNeverStop{0};
    HeadlessScreen unit;
    std::string failure;
    if (!ReadUnitOntoScreen(unit, units, kNeverStop, failure)) {
        report.text = "read back failed: " + failure;
        return finish(WriteResult::Mismatch);
    }
    report.after = unit.Block();
    HeadlessScreen expected;
    ShowReadBlock(expected, sent);
    const std::vector<std::size_t> stamp = DateStampOffsets();
    report.mismatch = CompareScreens(expected, unit, stamp);
    report.verified = true;
    if (!report.mismatch.Equal()) {
        report.text = "the unit read back otherwise than written";
        return finish(WriteResult::Mismatch);
    }
    return finish(WriteResult::Written);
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
    PropertyBlock converted = block;
    DataExchange exchange(screen.Controls(), true, true);
    if (!SyncBlockAndScreen(exchange, converted, false)) {
        report.text = RejectionText(screen, firstMessage);
        return finish(WriteResult::Rejected);
    }
    return finish(WriteResult::Written);
}
