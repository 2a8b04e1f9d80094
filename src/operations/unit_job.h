#pragma once
// One unit's job: open it, read its block, lay an order over the block,
// write it and read it back, all on the calling thread (a worker of the
// unit's own) with a link of its own. What happens is told as it happens
// through a callback, and the job ends with a typed result; it touches no
// screen, so the dialog's workers and a station serving many units at once
// run the same job.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "block/property_block.h"
#include "link/unit_link.h"

// The time-outs each operation gives its unit link.
struct LinkTimeouts {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
};

inline constexpr LinkTimeouts kReadTimeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(50)};
inline constexpr LinkTimeouts kWriteTimeouts{std::chrono::milliseconds(200), std::chrono::milliseconds(300)};
inline constexpr LinkTimeouts kResetTimeouts{std::chrono::milliseconds(50), std::chrono::milliseconds(500)};

// Puts timeouts into link as the installed clock has them, so that tests
// need not wait them out.
void SetLinkTimeouts(UnitLink& link, LinkTimeouts timeouts);

// Keeps a stop from cutting a write between its pieces, which would leave
// the unit half new, half old. Shared by whoever stops (the dialog's exit)
// and the writers; several writers may send their pieces at once.
class PieceWriteGuard {
public:
    // A writer, before its first piece: false when the exit has been asked
    // for already (nothing is then sent).
    bool BeginPieces();
    void EndPieces();
    // The exit: true when it may stop the operation and close now; false
    // while pieces are going out (the exit then waits for the write's end).
    bool AskExit();

private:
    std::mutex m_mutex;
    int m_sendingPieces = 0;
    bool m_exitAsked = false;
};

// Opens the job's unit into the link: OPEN_OK, OPEN_NOT_FOUND or
// OPEN_IN_USE (the job then goes on, and its first exchange fails).
using UnitOpener = std::function<int(UnitLink& link)>;

// The unit that slot 0 of a detection names, as the dialog opens it.
UnitOpener SlotZeroOpener(const UnitDetection& units);
// The unit at path, while it still tells serial (OpenUnitAt).
UnitOpener PathOpener(const std::string& path, const std::u16string& serial, bool exclusiveFirst);

enum class UnitJobStage {
    Reading,       // before the unit is opened
    Writing,       // the order is laid over the block; the first piece goes out
    PieceWritten,  // the unit answered piece `piece` of kBlockPieces
    Verifying,     // every piece is out; the read back starts
};

struct UnitJobProgress {
    UnitJobStage stage = UnitJobStage::Reading;
    int piece = 0;
    std::optional<std::uint8_t> unitType;  // once the unit was read
};

// The step at which a job stopped.
enum class UnitJobStep {
    None,      // every step it was given went through
    Open,      // the unit was not found
    Read,      // reading the block failed
    Show,      // the block was read but its screen could not show it
    Order,     // the order did not fit the block: nothing written
    Write,     // the write failed or did not start
    ReadBack,  // the pieces are out, but the unit could not be read back
    Verify,    // read back, but otherwise than written
};

struct UnitJobResult {
    UnitJobStep failedAt = UnitJobStep::None;
    std::string failure;  // why, where a step failed
    // As read; after a failed read the pieces read and 0xFF for the rest.
    PropertyBlock before = UnreadPropertyBlock();
    // The order laid over before, as the write took it (before its stamp).
    PropertyBlock sent = UnreadPropertyBlock();
    // As the write left it: the unit's answers for the pieces it answered,
    // the stamped block for the rest.
    PropertyBlock answered = UnreadPropertyBlock();
    std::optional<PropertyBlock> after;  // as read back

    bool Ok() const { return failedAt == UnitJobStep::None; }
    // The write began sending pieces and went through them all.
    bool Written() const
    {
        return failedAt == UnitJobStep::None || failedAt == UnitJobStep::ReadBack || failedAt == UnitJobStep::Verify;
    }
};

struct UnitJob {
    UnitOpener open;
    LinkTimeouts timeouts = kReadTimeouts;
    // Lays the order over the block as read; false with why to write
    // nothing. Without it the job only reads.
    std::function<bool(PropertyBlock& block, std::string& why)> order;
    // Tells whether the unit read back holds what was sent; false with why.
    // Without it nothing is read back.
    std::function<bool(const PropertyBlock& sent, const PropertyBlock& readBack, std::string& why)> verify;
    // May be empty.
    std::function<void(const UnitJobProgress&)> progress;
};

// Runs the job. stop ends the read, and a write before its first piece; a
// write sending its pieces runs to its end, and its read back is not cut
// short. pieces, when given, learns when pieces go out.
UnitJobResult RunUnitJob(const UnitJob& job, const std::atomic<int>& stop, PieceWriteGuard* pieces = nullptr);
