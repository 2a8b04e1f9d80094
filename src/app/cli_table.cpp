// The table of commands: a new command is one line here and its definition
// in a file of its own.

#include "cli_table.h"

extern const CliCommand kListCommand;
extern const CliCommand kReadCommand;
extern const CliCommand kResetCommand;
extern const CliCommand kWatchCommand;
extern const CliCommand kCheckCommand;
extern const CliCommand kItemsCommand;
extern const CliCommand kShowCommand;
extern const CliCommand kDiffCommand;
extern const CliCommand kWriteCommand;
extern const CliCommand kProvisionCommand;
extern const CliCommand kHistoryCommand;
extern const CliCommand kPlanCommand;
extern const CliCommand kSupportCommand;

namespace {

constexpr const CliCommand* kCommands[] = {
    &kListCommand,  &kReadCommand,  &kResetCommand, &kWatchCommand,     &kCheckCommand,   &kItemsCommand,
    &kShowCommand,  &kDiffCommand,  &kWriteCommand, &kProvisionCommand, &kHistoryCommand, &kPlanCommand,
    &kSupportCommand,
};

}  // namespace

std::span<const CliCommand* const> CliCommands() { return kCommands; }
