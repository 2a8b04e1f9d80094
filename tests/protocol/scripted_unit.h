#pragma once
// A unit played on a fake HID interface: it gathers the frames written to it
// and queues its answers as input reports. By default it answers the block
// and reset commands from its own block; a script can replace any answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "block/property_block.h"
#include "link/unit_link.h"
#include "protocol/frame.h"
#include "support/fake_hid.h"
#include "support/recording_clock.h"

namespace scripted {

using Bytes = std::vector<std::uint8_t>;

// A frame with a correct CRC.
inline Bytes Frame(std::uint8_t command, std::uint8_t sequence, const Bytes& data)
{
    FrameRecord record;
    BuildRequest(record, command, sequence, data);
    return Bytes(record.bytes.begin(), record.bytes.begin() + record.count);
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ScriptedUnit {
public:
    // What the unit sends for one request: a stream of bytes, cut into
    // reports of at most perReport stream bytes, or nothing at all.
    struct Answer {
        Bytes stream;
        std::size_t perReport = 62;
    };
    using Script = std::function<std::optional<Answer>(std::size_t index, const Bytes& request)>;

    explicit ScriptedUnit(std::shared_ptr<fakehid::FakeInterface> iface) : iface_(std::move(iface))
    {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        iface_->onWrite = [this](fakehid::FakeInterface&, const Bytes& report) { Receive(report); };
    }

    // The unit's own answer to request, as a unit of this system gives it.
    Bytes DefaultAnswer(const Bytes& request)
    {
        const std::uint8_t command = request[0];
        const std::uint8_t sequence = request[1];
        const std::size_t offset = request.size() > 3 ? request[3] : 0;
        if (command == 0x11 || command == 0x12) {
            if (command == 0x12) {
                for (std::size_t i = 0; i < 32; ++i) {
                    block[offset + i] = static_cast<std::uint8_t>(request[4 + i] ^ writeAnswerXor);
                }
            }
            Bytes data = {static_cast<std::uint8_t>(offset)};
            data.insert(data.end(), block.begin() + static_cast<std::ptrdiff_t>(offset),
                        block.begin() + static_cast<std::ptrdiff_t>(offset + 32));
            return Frame(command, sequence, data);
        }
        return Frame(command, sequence, {0x5A, resetResult});
    }

    PropertyBlock block;
    std::uint8_t resetResult = 0;
    std::uint8_t writeAnswerXor = 0;  // the unit keeps and answers the written bytes changed by this
    Script script;
    std::vector<Bytes> requests;  // every frame the unit received

private:
    void Receive(const Bytes& report)
    {
        if (report.size() < 2 || report[0] != 0x3F) {
            return;
        }
        pending_.insert(pending_.end(), report.begin() + 2, report.begin() + 2 + report[1]);
        while (pending_.size() >= 3 && pending_.size() >= pending_[2] + 5u) {
            const Bytes request(pending_.begin(), pending_.begin() + pending_[2] + 5);
            pending_.erase(pending_.begin(), pending_.begin() + pending_[2] + 5);
            requests.push_back(request);
            std::optional<Answer> answer =
                script ? script(requests.size() - 1, request) : std::optional<Answer>(Answer{DefaultAnswer(request)});
            if (answer) {
                iface_->QueueStream(answer->stream, 64, answer->perReport);
            }
        }
    }

    std::shared_ptr<fakehid::FakeInterface> iface_;
    Bytes pending_;
};

// A link opened on a fresh fake interface with 64-byte reports, its unit,
// and a clock that does not sleep.
struct UnitOnLink {
    UnitOnLink() { fakehid::OpenLinkOn(link, iface); }

    RecordingClock clock;
    std::shared_ptr<fakehid::FakeInterface> iface = std::make_shared<fakehid::FakeInterface>();
    ScriptedUnit unit{iface};
    UnitLink link;
};

}  // namespace scripted
