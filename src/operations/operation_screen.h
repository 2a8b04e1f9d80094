#pragma once
// What an operation's worker may do with the screen. The worker never
// touches the screen itself: it hands each step to the screen's thread and
// waits for it there, the way a worker sends a window message. So the
// screen's block and controls change only on the screen's thread.

#include <functional>
#include <string>

#include "block/control_ops.h"
#include "block/property_block.h"
#include "link/unit_link.h"

// The screen as a step sees it, on the screen's thread.
class OperationScreen {
public:
    virtual ~OperationScreen() = default;

    virtual ControlOps& Controls() = 0;
    // The screen's property block.
    virtual PropertyBlock& Block() = 0;
    virtual bool UnitBlockRead() const = 0;
    virtual void SetUnitBlockRead() = 0;
    // The units that the last detection found.
    virtual UnitDetection Units() const = 0;

    virtual void ShowStatus(const std::string& text) = 0;
    // The worker has let its unit go and ends its operation: the screen ends
    // the busy state (SetBusy(FALSE)) after what must come first, and what
    // waited for the end goes on.
    virtual void OperationEnded() = 0;
};

// How a worker reaches the screen.
class ScreenHandOff {
public:
    virtual ~ScreenHandOff() = default;
    // Runs step on the screen's thread and waits for it; false, with the step
    // not run, once the screen has ended.
    virtual bool RunStep(const std::function<void(OperationScreen&)>& step) = 0;
};
