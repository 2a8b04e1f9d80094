#pragma once
// The settings screen without a window, for the command line: the dialog's
// controls held in memory, its property block and the state an operation
// sees, with every step run at once on the caller's thread. The same
// workers, layouts, enabling, option lists and item pass run on it as on
// the dialog. For one thread.

#include <string>
#include <vector>

#include "form/headless_controls.h"
#include "operations/operation_screen.h"

class HeadlessScreen final : public OperationScreen, public ScreenHandOff {
public:
    // As the dialog starts: lists filled, the unread block shown, no unit.
    HeadlessScreen();

    ControlOps& Controls() override { return m_controls; }
    HeadlessControlOps& Headless() { return m_controls; }
    const HeadlessControlOps& Headless() const { return m_controls; }
    PropertyBlock& Block() override { return m_block; }
    bool UnitBlockRead() const override { return m_unitBlockRead; }
    void SetUnitBlockRead() override { m_unitBlockRead = true; }
    UnitDetection Units() const override { return m_units; }
    // What the operations take as the last detection.
    void SetUnits(const UnitDetection& units) { m_units = units; }

    void ShowStatus(const std::string& text) override;
    // Nothing waits here for an operation to end.
    void OperationEnded() override {}

    // Runs the step at once.
    bool RunStep(const std::function<void(OperationScreen&)>& step) override;

    // The texts of the boxes shown, oldest first, from the first'th on.
    std::vector<std::string> BoxTexts(std::size_t first = 0) const;

    // The status line's texts, oldest first, and the one it shows.
    const std::vector<std::string>& StatusTexts() const { return m_statusTexts; }
    std::string Status() const;

private:
    HeadlessControlOps m_controls;
    PropertyBlock m_block;
    bool m_unitBlockRead = false;
    UnitDetection m_units;
    std::vector<std::string> m_statusTexts;
};
