// Report descriptors come from the device: any byte string must parse or be
// refused, never read past its end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto lengths = ReportLengthsFromDescriptor(std::span(data, size), 0x3F);
    if (lengths && (lengths->input > kMaxDescribedReportBytes || lengths->output > kMaxDescribedReportBytes)) {
        __builtin_trap();
    }
    return 0;
}
