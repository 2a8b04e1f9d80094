// Whatever a unit sends back, a block read must end, stay inside its records
// and buffers, and report either success or a failure text.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"

namespace {

class InstantClock final : public Clock {
public:
    void Sleep(std::chrono::milliseconds) override {}
};

// Serves the fuzz input as input reports: one length byte, then that many
// report bytes (cut to what is left). Writes always go out.
class ReplayDevice final : public HidDevice {
public:
    explicit ReplayDevice(std::span<const std::uint8_t> input) : input_(input) {}

    std::uint16_t VendorId() const override { return 0; }
    std::uint16_t ProductId() const override { return 0; }
    std::optional<std::u16string> SerialNumber() const override { return std::u16string(); }
    int InterfaceNumber() const override { return -1; }
    std::optional<ReportLengths> GetReportLengths() const override { return ReportLengths{64, 64}; }

    IoResult WriteReport(std::span<const std::uint8_t>, std::chrono::milliseconds) override { return IoResult::Ok; }

    IoResult ReadReport(std::span<std::uint8_t> buffer, std::size_t& received, std::chrono::milliseconds) override
    {
        if (input_.empty()) {
            return IoResult::Timeout;
        }
        const std::size_t length = std::min<std::size_t>(input_[0], input_.size() - 1);
        received = std::min(length, buffer.size());
        std::copy_n(input_.begin() + 1, received, buffer.begin());
        input_ = input_.subspan(1 + length);
        return IoResult::Ok;
    }

private:
    std::span<const std::uint8_t> input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InstantClock clock;
    InstallClock(&clock);
    // Every input starts where a fresh program does, so that an input found
    // to crash crashes again when run alone: carried over from the inputs
    // before, the counter would give its frames other sequence numbers to
    // match, and nearly every frame would be taken for another request's.
    g_frameSequence = 0;

    UnitLink link;
    link.handle = std::make_unique<ReplayDevice>(std::span(data, size));
    link.open = 1;
    link.inputReportLength = 64;
    link.outputReportLength = 64;

    PropertyBlock block = UnreadPropertyBlock();
    std::string errorText;
    const std::atomic<int> stop{0};
    if (!ReadPropertyBlock(link, block, &stop, errorText) && errorText.empty()) {
        __builtin_trap();  // a failure must say why
    }
    if (link.pendingCount > link.receiveBuffer.size()) {
        __builtin_trap();
    }
    return 0;
}
