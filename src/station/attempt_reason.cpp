#include "station/attempt_reason.h"

#include <string_view>

#include "operations/headless_operations.h"
#include "operations/parallel_provisioning.h"
#include "record/record_store.h"
#include "station/station_texts.h"

namespace {

bool StartsWith(std::string_view text, std::string_view lead) { return text.substr(0, lead.size()) == lead; }

// The sentence, and the engine's words in brackets unless the sentence
// says all they say.
std::string Joined(const char* sentence, const std::string& detail)
{
    if (detail.empty()) return sentence;
    return std::string(sentence) + kReasonDetailOpen + detail + kReasonDetailClose;
}

}  // namespace

std::string AttemptReason(const ProvisionRecord& record, const AttemptStored& stored, bool verified)
{
    if (stored.conflict) return Joined(kReasonRowTakenText, stored.problem);
    if (record.refused) {
        if (record.refusal == kNoPlanRowLeftText) return kReasonNoRowLeftText;
        if (record.refusal == kHeldText) return kReasonHeldText;
        return Joined(kReasonRefusedText, record.refusal);
    }
    if (verified) return {};
    const std::string& text = record.report.text;
    switch (record.report.result) {
    case WriteResult::Written:
        return {};
    case WriteResult::Unusable:
        return Joined(kReasonUnusableText, text);
    case WriteResult::Rejected:
        return Joined(kReasonRejectedText, text);
    case WriteResult::Mismatch:
        if (text == kReadBackDiffersText) return kReasonMismatchText;
        if (StartsWith(text, kReadBackFailedLead))
            return Joined(kReasonReadBackFailedText, text.substr(std::string_view(kReadBackFailedLead).size()));
        return Joined(kReasonMismatchText, text);
    case WriteResult::Failed:
        break;
    }
    return Joined(record.report.unitRead ? kReasonWriteFailedText : kReasonReadFailedText, text);
}
