#pragma once
// Expectations on the state of several controls at once; a failure names the
// control.

#include <gtest/gtest.h>

#include <vector>

#include "block/control_ops.h"

inline void ExpectChecked(const ControlOps& ops, const std::vector<int>& ids, bool checked = true)
{
    for (int id : ids)
        EXPECT_EQ(ops.IsChecked(id), checked) << "check box " << id;
}

inline void ExpectEnabled(const ControlOps& ops, const std::vector<int>& ids, bool enabled = true)
{
    for (int id : ids)
        EXPECT_EQ(!ops.IsControlDisabled(id), enabled) << "control " << id;
}
