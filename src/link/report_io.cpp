// The byte stream carried in HID reports: 0x3F, a count n, n stream bytes.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>

#include "common/clock.h"
#include "link/unit_link.h"

namespace {

constexpr int kReadBudget = 500;
constexpr int kBudgetStep = 20;
constexpr std::chrono::milliseconds kRetrySleep{20};

bool StopRequested(const std::atomic<int>* stopFlag) { return stopFlag != nullptr && stopFlag->load() != 0; }

// Moves the stream bytes not yet taken to the start of the receive buffer.
void KeepPending(UnitLink& link, std::size_t from, std::size_t count)
{
    std::memmove(link.receiveBuffer.data(), link.receiveBuffer.data() + from, count);
    link.pendingCount = static_cast<std::uint16_t>(count);
}

// Takes the stream bytes of the input report of length bytes in the receive
// buffer: up to need of them into dst, the rest pending. False when the
// report brings none (another report ID, no count, or a damaged one).
bool TakeStreamBytes(UnitLink& link, std::size_t length, std::uint8_t* dst, std::size_t& need)
{
    if (length < 2 || link.receiveBuffer[0] != kReportId) {
        return false;
    }
    const std::size_t n = link.receiveBuffer[1];
    // A count beyond the report's own bytes means the report is damaged: it
    // is dropped whole rather than cut, so no byte of unknown meaning enters
    // the stream.
    if (n == 0 || n > length - 2) {
        return false;
    }
    const std::size_t taken = std::min(n, need);
    std::copy_n(link.receiveBuffer.begin() + 2, taken, dst);
    need -= taken;
    if (n > taken) {
        KeepPending(link, 2 + taken, n - taken);
    }
    return true;
}

}  // namespace

int WriteReportBytes(UnitLink& link, const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) {
        return LINK_OK;
    }
    // A report shorter than the count byte plus one stream byte, or longer
    // than the report buffer, cannot be built; a short report (fewer than 64
    // bytes) carries fewer stream bytes each, so none is cut off.
    const std::size_t reportLength = link.outputReportLength;
    const bool lengthUsable = reportLength >= 3 && reportLength <= kMaxOutputReportLength;
    const std::size_t perReport = std::min(kMaxStreamBytesPerReport, reportLength - 2);
    int result = LINK_OK;
    std::size_t remaining = count;
    while (remaining > 0 && result == LINK_OK) {
        std::array<std::uint8_t, kMaxOutputReportLength> report{};
        const std::size_t n = lengthUsable ? std::min(remaining, perReport) : 0;
        report[0] = kReportId;
        report[1] = static_cast<std::uint8_t>(n);
        std::copy_n(bytes + (count - remaining), n, report.begin() + 2);
        remaining -= n;
        if (link.open != 1 || !link.handle) {
            result = LINK_NOT_OPEN;
        } else if (!lengthUsable) {
            result = LINK_IO_ERROR;
        } else {
            const IoResult io = link.handle->WriteReport(std::span(report.data(), reportLength),
                                                         std::chrono::milliseconds(link.writeTimeoutMs));
            if (io == IoResult::Timeout) {
                result = LINK_TIMEOUT;
            } else if (io == IoResult::Error) {
                result = LINK_IO_ERROR;
            }
        }
    }
    return result;
}

int ReadReportBytes(UnitLink& link, std::uint8_t* dst, std::size_t count, std::size_t& delivered)
{
    const std::size_t pending = link.pendingCount;
    if (pending > count) {
        std::copy_n(link.receiveBuffer.begin(), count, dst);
        KeepPending(link, count, pending - count);
        delivered = count;
        return LINK_OK;
    }
    std::copy_n(link.receiveBuffer.begin(), pending, dst);
    link.pendingCount = 0;
    std::size_t need = count - pending;
    int result = LINK_OK;
    const std::size_t reportLength = link.inputReportLength;
    // Each wait is bounded by the read time-out, but reports that bring no
    // stream byte end no wait: a device that keeps sending them would hold
    // the call for ever. Past the time-out they count as silence.
    const auto giveUpAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(link.readTimeoutMs);
    while (need > 0 && result == LINK_OK) {
        if (link.open != 1 || !link.handle) {
            result = LINK_NOT_OPEN;
            break;
        }
        if (reportLength == 0 || reportLength > kReceiveBufferSize) {
            result = LINK_IO_ERROR;  // no report of this length fits the receive buffer
            break;
        }
        std::size_t length = 0;
        const IoResult io = link.handle->ReadReport(std::span(link.receiveBuffer.data(), reportLength), length,
                                                    std::chrono::milliseconds(link.readTimeoutMs));
        if (io == IoResult::Error) {
            result = LINK_IO_ERROR;
            break;
        }
        if (io == IoResult::Ok) {
            if (TakeStreamBytes(link, std::min(length, reportLength), dst + (count - need), need) ||
                std::chrono::steady_clock::now() < giveUpAt) {
                continue;
            }
        }
        // Pending bytes already handed over count as arrived: reporting a
        // time-out would make the caller drop them from the stream.
        if (need < count) {
            break;
        }
        result = LINK_TIMEOUT;
    }
    delivered = count - need;
    return result;
}

std::chrono::milliseconds ReadBudgetDuration(const UnitLink& link)
{
    return (kReadBudget / kBudgetStep) * (std::chrono::milliseconds(link.readTimeoutMs) + kRetrySleep);
}

std::size_t ReadBytesTimed(UnitLink& link, std::uint8_t* dst, std::size_t count, const std::atomic<int>* stopFlag)
{
    if (count == 0) {
        return 0;
    }
    std::size_t total = 0;
    int budget = kReadBudget;
    while (total < count) {
        if (StopRequested(stopFlag) || budget <= 0) {
            return total;
        }
        std::size_t delivered = 0;
        const int result = ReadReportBytes(link, dst + total, count - total, delivered);
        if (result == LINK_OK) {
            total += delivered;
        } else if (result == LINK_TIMEOUT) {
            SleepFor(kRetrySleep);
        } else {
            return total;
        }
        budget -= kBudgetStep;
    }
    return total;
}
