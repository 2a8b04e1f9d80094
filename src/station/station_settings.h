#pragma once
// What the station runs with: the order every unit gets, what provisioning
// takes beyond it (plan, record, lease, names), how many units at once, and
// where the labels go. From the command line, or picked on the first page.

#include <string>

#include "operations/headless_operations.h"
#include "record/provision_setup.h"
#include "station/label_output.h"

struct StationSettings {
    WriteOrder order;
    ProvisionSettings provision;
    int maxAtOnce = 0;  // 0: every unit as soon as it is seen
    LabelOutput labels;
};

// The record as it may be shown: the default file's path when none was
// named, a URI without its password.
std::string ShownRecordName(const std::string& db);
