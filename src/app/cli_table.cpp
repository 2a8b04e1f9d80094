// The table of commands. A new command is declared and listed here and
// defined, with its synopsis, options and function, in a file of its own;
// the completions and the manual follow (the manual describes it by its
// summary until packaging/man says more).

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
extern const CliCommand kAuditCommand;
extern const CliCommand kPlanCommand;
extern const CliCommand kSupportCommand;

namespace {

constexpr const CliCommand* kCommands[] = {
    &kListCommand,  &kReadCommand,  &kResetCommand, &kWatchCommand,     &kCheckCommand,   &kItemsCommand,
    &kShowCommand,  &kDiffCommand,  &kWriteCommand, &kProvisionCommand, &kHistoryCommand, &kAuditCommand,
    &kPlanCommand,  &kSupportCommand,
};

}  // namespace

std::span<const CliCommand* const> CliCommands() { return kCommands; }
