/*
 * Keeps the dialog's state in memory and runs each step directly on the caller's thread. The
 * status line is a control like the others, with a separate history of its texts.
 */
#include "operations/headless_screen.h"

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "form/control_ids.h"
#include "form/item_enabling.h"
#include "form/option_lists.h"

HeadlessScreen::HeadlessScreen() : m_block(UnreadPropertyBlock())
{
    m_units.units.slots.fill(NoUnitMarker());
    // As the dialog's initialisation shows its first, unread block.
    FillOptionLists(m_controls);
    // The option lists are filled before the block is shown, and enabling comes last, once
    // controls and block agree.
    DataExchange exchange(m_controls, false, m_unitBlockRead);
    SyncBlockAndScreen(exchange, m_block, true);
    UpdateItemEnabling(m_controls, m_block);
}

void HeadlessScreen::ShowStatus(const std::string& text)
{
    m_controls.SetText(kStatusLineId, text);
    m_statusTexts.push_back(text);
}

std::vector<std::string> HeadlessScreen::BoxTexts(std::size_t first) const
{
    std::vector<std::string> texts;
    const auto& messages = m_controls.Messages();
    for (std::size_t i = first; i < messages.size(); ++i) texts.push_back(messages[i].text);
    return texts;
}

std::string HeadlessScreen::Status() const { return m_controls.GetText(kStatusLineId); }

bool HeadlessScreen::RunStep(const std::function<void(OperationScreen&)>& step)
{
    // The step has finished when this returns, so a worker never waits for another thread.
    step(*this);
    return true;
}
