// The layout, enabling and item tables are written separately; these checks
// keep them talking about the same controls.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "block/block_items.h"
#include "form/item_enabling.h"
#include "form/dialog_template.h"
#include "form/unit_types.h"

namespace {

// Maps each id to its kind, built once on the first call. Unnamed controls are left out because
// they share an id and would overwrite one another.
const std::map<int, ControlKind>& TemplateKinds()
{
    static const std::map<int, ControlKind> kinds = [] {
        std::map<int, ControlKind> m;
        for (const ControlTemplate& control : kDialogTemplate) {
            if (control.id != kUnnamedControl)
                m[control.id] = control.kind;
        }
        return m;
    }();
    return kinds;
}

void ExpectAllInTemplate(const LayoutIdList& ids, const std::string& where)
{
    // The loop runs to LayoutIdCount, not to the size of the list, so places behind the counted
    // ids are not taken for controls.
    for (std::size_t i = 0; i < LayoutIdCount(ids); ++i)
        EXPECT_TRUE(TemplateKinds().count(ids[i])) << where << ": " << ids[i];
}

TEST(Tables, EveryLayoutIdIsAControlOfTheDialog)
{
    ExpectAllInTemplate(BaseShownControls, "base shown");
    ExpectAllInTemplate(BaseHiddenControls, "base hidden");
    // The last record is left out. Adding 1 to i instead of subtracting 1 from the size avoids
    // unsigned wrap-around for a size of 0.
    for (std::size_t i = 0; i + 1 < UnitTypeTableSize; ++i) {
        const UnitTypeRecord& record = UnitTypeTable[i];
        ExpectAllInTemplate(record.shown, "shown by " + std::to_string(record.code));
        ExpectAllInTemplate(record.hidden, "hidden by " + std::to_string(record.code));
    }
}

TEST(Tables, EveryTypeShownControlIsOneTheBaseHides)
{
    // Otherwise a type would show a control no other layout takes down.
    std::set<int> baseHidden(BaseHiddenControls.begin(), BaseHiddenControls.begin() + LayoutIdCount(BaseHiddenControls));
    for (std::size_t i = 0; i + 1 < UnitTypeTableSize; ++i) {
        const UnitTypeRecord& record = UnitTypeTable[i];
        for (std::size_t k = 0; k < LayoutIdCount(record.shown); ++k)
            EXPECT_TRUE(baseHidden.count(record.shown[k])) << record.code << ": " << record.shown[k];
    }
}

TEST(Tables, EnablingRowsNameCheckBoxesAndExistingValues)
{
    // Shared by all rows, so that a value named under two items is caught; two check boxes would
    // otherwise decide its state.
    std::set<int> values;
    for (const ItemEnablingRow& row : kItemEnablingTable) {
        ASSERT_TRUE(TemplateKinds().count(row.item)) << row.item;
        EXPECT_EQ(TemplateKinds().at(row.item), ControlKind::CheckBox) << row.item;
        for (int value : row.values) {
            // 0 marks an unused place in a row and may occur many times, so it must not reach the
            // set.
            if (value == 0)
                continue;
            EXPECT_TRUE(TemplateKinds().count(value)) << row.item << ": " << value;
            EXPECT_TRUE(values.insert(value).second) << value << " follows two items";
        }
    }
}

TEST(Tables, EnablingItemsAreTheItemsOfTheBlockPass)
{
    std::set<int> enabling;
    for (const ItemEnablingRow& row : kItemEnablingTable)
        enabling.insert(row.item);
    std::set<int> pass;
    for (const BlockItem& item : kBlockItems)
        pass.insert(item.checkBox);
    // Sets drop repeats and ignore order: kItemCount has to equal the number of different check
    // boxes, and the two tables may list them in different orders.
    EXPECT_EQ(enabling.size(), kItemCount);
    EXPECT_EQ(enabling, pass);
}

}  // namespace
