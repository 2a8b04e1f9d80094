#pragma once
// Units that are plugged in but that this user may not open, and telling the
// user which node that is and why.

#include <string>
#include <vector>

#include "link/unit_link.h"

// How many units the inaccessible interfaces make beside the listed ones.
// Interfaces whose enumerated serial number is known and not empty are
// grouped by it (and one of an already listed unit adds none); any other
// interface is taken for a unit of its own, so that the count errs towards
// refusing rather than towards picking the wrong unit.
int CountInaccessibleUnits(const std::vector<HidInterfaceInfo>& inaccessible, const UnitList& listed,
                           int listedCount);

// "crw-rw---- root:plugdev", as ls shows a node; empty when it cannot be
// looked at.
std::string NodePermissionsText(const std::string& path);

// One line for the user: the node, that it may not be opened, and why (its
// mode, owner and group), with what gives access.
std::string InaccessibleNodeText(const std::string& path);
