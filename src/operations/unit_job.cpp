#include "operations/unit_job.h"

#include "common/clock.h"
#include "operations/operation_texts.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"

namespace {

void Tell(const UnitJob& job, UnitJobStage stage, const UnitJobResult* read = nullptr, int piece = 0)
{
    if (!job.progress) return;
    UnitJobProgress progress{stage, piece, std::nullopt};
    if (read) progress.unitType = read->before[kUnitTypeOffset];
    job.progress(progress);
}

UnitJobResult& Fail(UnitJobResult& result, UnitJobStep step, std::string why)
{
    result.failedAt = step;
    result.failure = std::move(why);
    return result;
}

// The pieces of the order, unless a stop came first.
bool WritePieces(const UnitJob& job, UnitLink& link, UnitJobResult& result, const std::atomic<int>& stop,
                 PieceWriteGuard* pieces)
{
    result.answered = result.sent;
    if (stop.load() != 0 || (pieces && !pieces->BeginPieces())) {
        Fail(result, UnitJobStep::Write, std::string(kExchangeFailedText));
        return false;
    }
    // From the first piece on, no stop cuts the write: a unit half new, half
    // old is worse than a late exit. A piece still ends at the exchange's own
    // limits: its budget for a silent unit, its time limit for one that
    // floods the link with answers to other requests.
    std::string errorText;
    const bool written = WritePropertyBlock(link, result.answered, nullptr, errorText,
                                            [&](int piece) { Tell(job, UnitJobStage::PieceWritten, &result, piece); });
    if (pieces) pieces->EndPieces();
    if (!written) Fail(result, UnitJobStep::Write, errorText);
    return written;
}

void ReadBack(const UnitJob& job, UnitLink& link, UnitJobResult& result)
{
    Tell(job, UnitJobStage::Verifying, &result);
    // The read's own time-outs, as a read of its own would have them.
    SetLinkTimeouts(link, kReadTimeouts);
    PropertyBlock block = UnreadPropertyBlock();
    std::string errorText;
    if (!ReadPropertyBlock(link, block, nullptr, errorText)) {
        Fail(result, UnitJobStep::ReadBack, errorText);
        return;
    }
    result.after = block;
    if (std::string why; !job.verify(result.sent, block, why)) Fail(result, UnitJobStep::Verify, why);
}

}  // namespace

void SetLinkTimeouts(UnitLink& link, LinkTimeouts timeouts)
{
    link.readTimeoutMs = static_cast<std::uint32_t>(IoTimeoutFor(timeouts.read).count());
    link.writeTimeoutMs = static_cast<std::uint32_t>(IoTimeoutFor(timeouts.write).count());
}

UnitOpener SlotZeroOpener(const UnitDetection& units)
{
    return [units](UnitLink& link) {
        return OpenUnit(units.interfacesPerUnit, units.units.slots[0], link, units.unitCount);
    };
}

UnitOpener PathOpener(const std::string& path, const std::u16string& serial, bool exclusiveFirst)
{
    return [=](UnitLink& link) { return OpenUnitAt(path, serial, exclusiveFirst, link); };
}

bool PieceWriteGuard::BeginPieces()
{
    std::lock_guard lock(m_mutex);
    if (m_exitAsked) return false;
    ++m_sendingPieces;
    return true;
}

void PieceWriteGuard::EndPieces()
{
    std::lock_guard lock(m_mutex);
    --m_sendingPieces;
}

bool PieceWriteGuard::AskExit()
{
    std::lock_guard lock(m_mutex);
    m_exitAsked = true;
    return m_sendingPieces == 0;
}

UnitJobResult RunUnitJob(const UnitJob& job, const std::atomic<int>& stop, PieceWriteGuard* pieces)
{
    UnitJobResult result;
    UnitLink link;
    SetLinkTimeouts(link, job.timeouts);
    Tell(job, UnitJobStage::Reading);
    if (job.open(link) == OPEN_NOT_FOUND) return Fail(result, UnitJobStep::Open, std::string(kOpenFailedText));
    std::string why;
    if (!ReadPropertyBlock(link, result.before, &stop, why)) {
        Fail(result, UnitJobStep::Read, why);
    } else if (job.order) {
        result.sent = result.before;
        if (!job.order(result.sent, why)) {
            Fail(result, UnitJobStep::Order, why);
        } else {
            Tell(job, UnitJobStage::Writing, &result);
            if (WritePieces(job, link, result, stop, pieces) && job.verify) ReadBack(job, link, result);
        }
    }
    CloseUnit(link);
    return result;
}
