#pragma once
// A scripted in-memory HID backend, for tests
// of the unit link and of what is built on it. Interfaces are described as
// plain records; written reports are recorded, input reports are queued, and
// a test can hook writes to play a unit.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "link/unit_link.h"
#include "unit_ids.h"

namespace fakehid {

struct InputEvent {
    IoResult result = IoResult::Ok;
    std::vector<std::uint8_t> report;  // used with Ok
};

// One interface. Fields above the line describe it, those below record what
// the code under test did with it.
struct FakeInterface {
    enum class Holder { None, Shared, Exclusive };

    std::string path;
    std::uint16_t vendorId = kUnitVendorId;  // as enumerated
    std::uint16_t productId = kUnitProductId;
    std::optional<std::uint16_t> openedVendorId;  // what the opened device says, if not the above
    std::optional<std::uint16_t> openedProductId;
    std::optional<std::u16string> serial = std::u16string();  // nullopt: cannot be read
    int interfaceNumber = -1;
    std::string port;
    std::optional<ReportLengths> lengths = ReportLengths{64, 64};
    Holder heldByOther = Holder::None;  // another program's open
    OpenError forcedOpenError = OpenError::None;
    std::deque<IoResult> writeResults;  // scripted results of the next writes; Ok after
    std::deque<InputEvent> input;       // an empty queue reads as a time-out
    // Called after each write that went out, and before each read is served.
    std::function<void(FakeInterface&, const std::vector<std::uint8_t>&)> onWrite;
    std::function<void(FakeInterface&)> onRead;
    // ---
    std::vector<ShareMode> openAttempts;
    int openShared = 0;  // our own opens still alive
    int openExclusive = 0;
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::chrono::milliseconds> writeTimeouts;
    std::vector<std::chrono::milliseconds> readTimeouts;
    std::vector<std::size_t> readBufferSizes;
    int readCalls = 0;

    void QueueReport(std::vector<std::uint8_t> report) { input.push_back({IoResult::Ok, std::move(report)}); }
    void QueueEvent(IoResult result) { input.push_back({result, {}}); }

    // Queues stream as input reports of length bytes: 0x3F, n, then n bytes,
    // at most perReport (62) stream bytes each, padded with zeros.
    void QueueStream(std::span<const std::uint8_t> stream, std::size_t length = 64, std::size_t perReport = 62)
    {
        for (std::size_t at = 0; at < stream.size(); at += perReport) {
            const std::size_t n = std::min(perReport, stream.size() - at);
            std::vector<std::uint8_t> report(std::max(length, n + 2), 0);
            report[0] = 0x3F;
            report[1] = static_cast<std::uint8_t>(n);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, report.begin() + 2);
            QueueReport(std::move(report));
        }
    }
};

class FakeDevice final : public HidDevice {
public:
    FakeDevice(std::shared_ptr<FakeInterface> iface, ShareMode mode) : iface_(std::move(iface)), mode_(mode)
    {
        ++(mode_ == ShareMode::Exclusive ? iface_->openExclusive : iface_->openShared);
    }
    ~FakeDevice() override { --(mode_ == ShareMode::Exclusive ? iface_->openExclusive : iface_->openShared); }

    std::uint16_t VendorId() const override { return iface_->openedVendorId.value_or(iface_->vendorId); }
    std::uint16_t ProductId() const override { return iface_->openedProductId.value_or(iface_->productId); }
    std::optional<std::u16string> SerialNumber() const override { return iface_->serial; }
    int InterfaceNumber() const override { return iface_->interfaceNumber; }
    std::optional<ReportLengths> GetReportLengths() const override { return iface_->lengths; }

    IoResult WriteReport(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        iface_->writeTimeouts.push_back(timeout);
        IoResult result = IoResult::Ok;
        if (!iface_->writeResults.empty()) {
            result = iface_->writeResults.front();
            iface_->writeResults.pop_front();
        }
        if (result != IoResult::Ok) {
            return result;
        }
        iface_->written.emplace_back(report.begin(), report.end());
        if (iface_->onWrite) {
            iface_->onWrite(*iface_, iface_->written.back());
        }
        return IoResult::Ok;
    }

    IoResult ReadReport(std::span<std::uint8_t> buffer, std::size_t& received,
                        std::chrono::milliseconds timeout) override
    {
        ++iface_->readCalls;
        iface_->readTimeouts.push_back(timeout);
        iface_->readBufferSizes.push_back(buffer.size());
        received = 0;
        if (iface_->onRead) {
            iface_->onRead(*iface_);
        }
        if (iface_->input.empty()) {
            return IoResult::Timeout;
        }
        InputEvent event = std::move(iface_->input.front());
        iface_->input.pop_front();
        if (event.result == IoResult::Ok) {
            received = std::min(event.report.size(), buffer.size());
            std::copy_n(event.report.begin(), received, buffer.begin());
        }
        return event.result;
    }

private:
    std::shared_ptr<FakeInterface> iface_;
    ShareMode mode_;
};

// Opens link on a fresh exclusive device of iface, as OpenUnit would, with
// 64-byte reports and the read operation's time-outs.
inline void OpenLinkOn(UnitLink& link, std::shared_ptr<FakeInterface> iface)
{
    link.handle = std::make_unique<FakeDevice>(std::move(iface), ShareMode::Exclusive);
    link.open = 1;
    link.readTimeoutMs = 300;
    link.writeTimeoutMs = 50;
    link.inputReportLength = 64;
    link.outputReportLength = 64;
}

// Interfaces are enumerated in the order they were added.
class FakeBackend final : public HidBackend {
public:
    FakeInterface& Add(FakeInterface iface)
    {
        interfaces.push_back(std::make_shared<FakeInterface>(std::move(iface)));
        return *interfaces.back();
    }

    std::vector<HidInterfaceInfo> Enumerate() override
    {
        ++enumerations;
        std::vector<HidInterfaceInfo> present;
        for (const auto& iface : interfaces) {
            present.push_back(
                {iface->path, iface->vendorId, iface->productId, iface->serial, iface->interfaceNumber, iface->port});
        }
        return present;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, ShareMode mode, OpenError& error) override
    {
        const auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                        [&](const auto& iface) { return iface->path == path; });
        if (found == interfaces.end()) {
            error = OpenError::NotFound;
            return nullptr;
        }
        FakeInterface& iface = **found;
        iface.openAttempts.push_back(mode);
        if (iface.forcedOpenError != OpenError::None) {
            error = iface.forcedOpenError;
            return nullptr;
        }
        const bool heldExclusively = iface.heldByOther == FakeInterface::Holder::Exclusive || iface.openExclusive > 0;
        const bool held = heldExclusively || iface.heldByOther == FakeInterface::Holder::Shared || iface.openShared > 0;
        if (heldExclusively || (mode == ShareMode::Exclusive && held)) {
            error = OpenError::SharingViolation;
            return nullptr;
        }
        error = OpenError::None;
        return std::make_unique<FakeDevice>(*found, mode);
    }

    std::vector<std::shared_ptr<FakeInterface>> interfaces;
    int enumerations = 0;
};

// Installs a fresh fake backend for the scope's life.
struct ScopedFakeBackend {
    ScopedFakeBackend() : backend(std::make_shared<FakeBackend>()) { InstallHidBackend(backend); }
    ~ScopedFakeBackend() { InstallHidBackend(nullptr); }
    FakeBackend* operator->() { return backend.get(); }
    std::shared_ptr<FakeBackend> backend;
};

}  // namespace fakehid
