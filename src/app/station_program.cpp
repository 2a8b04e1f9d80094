#include "station_program.h"

#include <charconv>
#include <filesystem>
#include <ostream>

#include "cli_table.h"
#include "cli_write.h"
#include "version.h"

namespace {

constexpr char kProgramName[] = "unitsetter-station";

constexpr char kStationHelp[] =
    "The window of a provisioning line: every unit plugged in is written and\n"
    "verified on its own as soon as it is seen, as 'unitsetter-cli provision\n"
    "--parallel' does, each on a tile of the window, with a label for each\n"
    "good unit. Without FILE the window opens on its first page, filled with\n"
    "what the options give, where the operator picks the order file, the\n"
    "items, the plan, the record and the labels; with FILE it starts at once.\n"
    "The options of the order and of the record are provision's\n"
    "('unitsetter-cli provision --help'). --label-printer NAME prints each\n"
    "label on that printer, --label-pdf DIR saves it as a PDF file in DIR,\n"
    "--label-size WxH sets its size in millimetres (62x29 by default).\n"
    "--bus DIR works with the units served on the virtual HID bus in DIR,\n"
    "--simulate [FILE | TYPE] serves one simulated unit on a private bus as\n"
    "the settings dialog does, --trace FILE appends every frame to FILE.\n";

constexpr CliOption kLabelPrinterOption{"--label-printer", CliValue::Word, "NAME", "print each label on the printer"};
constexpr CliOption kLabelPdfOption{"--label-pdf", CliValue::Directory, "DIR", "save each label as a PDF file in DIR"};
constexpr CliOption kLabelSizeOption{"--label-size", CliValue::Word, "WxH", "the label's size in millimetres"};

constexpr CliOption kStationOptions[] = {
    kItemsOption,        kAllOption,      kSetOption,       kPlanOption,     kPlanNameOption,
    kDbOption,           kLeaseOption,    kOperatorOption,  kStationOption,  kParallelOption,
    kLabelPrinterOption, kLabelPdfOption, kLabelSizeOption, kBusOption,      kTraceOption,
    kVersionOption};
constexpr CliOperand kStationOperands[] = {{"FILE", CliValue::File, false}};

constexpr CliCommand kStationCommand{
    .name = kProgramName,
    .synopsis = "unitsetter-station [FILE (--items KEY,... | --all) [--set KEY=VALUE]...]\n"
                "           [--plan CSV | --plan-name NAME] [--db DB] [--lease SECONDS] [--operator NAME]\n"
                "           [--station NAME] [--parallel N] [--label-printer NAME | --label-pdf DIR]\n"
                "           [--label-size WxH] [--bus DIR | --simulate [FILE | TYPE]] [--trace FILE]\n"
                "unitsetter-station --help | --version",
    .description = kStationHelp,
    .options = kStationOptions,
    .operands = kStationOperands,
};

// "62x29", each side in millimetres within what a label may be.
bool ParseLabelSize(const std::string& text, QSizeF& size)
{
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    double sides[2] = {0, 0};
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        const char* end = parts[i].data() + parts[i].size();
        const auto [next, failed] = std::from_chars(parts[i].data(), end, sides[i]);
        if (failed != std::errc() || next != end || sides[i] < kMinimumLabelMm || sides[i] > kMaximumLabelMm)
            return false;
    }
    size = QSizeF(sides[0], sides[1]);
    return true;
}

// The station's own options, beyond provision's. -1 to go on.
int ParseLabelOptions(const CliCall& call, LabelOutput& labels)
{
    const CliArgs& args = call.args;
    if (args.Has(kLabelPrinterOption) && args.Has(kLabelPdfOption))
        return call.Usage("--label-printer and --label-pdf exclude each other");
    if (args.Has(kLabelPrinterOption)) {
        labels.kind = LabelOutput::Kind::Printer;
        labels.printer = args.Value(kLabelPrinterOption);
    }
    if (args.Has(kLabelPdfOption)) {
        labels.kind = LabelOutput::Kind::PdfFolder;
        labels.folder = args.Value(kLabelPdfOption);
        if (std::error_code error; !std::filesystem::is_directory(labels.folder, error))
            return call.Usage("--label-pdf " + CliQuoted(labels.folder) + ": no such directory");
    }
    if (args.Has(kLabelSizeOption) && !ParseLabelSize(args.Value(kLabelSizeOption), labels.sizeMm))
        return call.Usage("--label-size takes WIDTHxHEIGHT in millimetres, each " +
                          std::to_string(static_cast<int>(kMinimumLabelMm)) + " to " +
                          std::to_string(static_cast<int>(kMaximumLabelMm)) + ", not " +
                          CliQuoted(args.Value(kLabelSizeOption)));
    return -1;
}

}  // namespace

int PrepareStationProgram(std::vector<std::string> args, StationProgram& program, std::ostream& out,
                          std::ostream& err)
{
    // The dialog's --simulate: the word after it is its FILE or TYPE.
    const SimulateOption simulate = TakeSimulateOption(args);
    CliArgs parsed;
    std::size_t consumed = 0;
    std::string why;
    const bool ok = ParseCliArgs(kStationCommand, args, false, parsed, consumed, why);
    // Answered before Qt starts, so they work without a display.
    if (parsed.help) {
        out << CliHelpText(kStationCommand);
        return 0;
    }
    const CliCall call(kStationCommand, "", parsed, out, err, nullptr, nullptr);
    if (!ok) return call.Usage(why);
    if (parsed.Has(kVersionOption)) {
        out << kProgramName << " " << kProjectVersion << "\n";
        return 0;
    }
    StationSettings& settings = program.settings;
    program.startAtOnce = !parsed.Operand(0).empty();
    if (const int status = ParseOrder(call, settings.order, program.startAtOnce ? OrderNeeds::Something : OrderNeeds::Nothing);
        status >= 0)
        return status;
    ProvisionOptions options;
    if (const int status = ParseProvisionOptions(call, options); status >= 0) return status;
    settings.provision = options;
    settings.maxAtOnce = options.maxAtOnce;
    if (const int status = ParseLabelOptions(call, settings.labels); status >= 0) return status;
    const std::string busDir = parsed.Value(kBusOption);
    if (simulate.given && !busDir.empty()) return call.Usage("--bus and --simulate exclude each other");
    if (std::error_code error; !busDir.empty() && !std::filesystem::is_directory(busDir, error))
        return call.Usage(std::string(kBusOption.name) + " " + busDir + ": no such directory");
    if (simulate.given) {
        if (!ServeSimulatedUnit(simulate.source, program, why)) {
            err << "--simulate: " << why << "\n";
            return 1;
        }
        program.singleInstance = false;
    } else {
        program.busDir = busDir;
    }
    StartTrace(parsed.Value(kTraceOption), program, err);
    return kStationGoOn;
}
