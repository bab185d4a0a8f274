// An image file the user picked, read as Intel HEX: whatever the text, the plan sends blocks of 1
// to 500 bytes, ends with 0 or 1, and its ranges give a commit. A device's reply is parsed without
// reading past it.

#include "firmware/FramedTransfer.h"
#include "firmware/IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const firmware::HexPlan plan = firmware::PlanHexTransfer(text);
    firmware::HexRange range;
    std::size_t progress = 0;
    for (const firmware::HexStep& step : plan.steps) {
        progress += step.progress;
        if (step.send) {
            if (step.send->data.empty() || step.send->data.size() > firmware::kHexBlockLimit) {
                __builtin_trap();
            }
            range.Widen(step.send->address, step.send->data.size());
        }
    }
    // Every word is at most 200 characters plus 2; a plan never counts more than the text holds
    // plus 2 per word.
    if (progress > size * 3 + 2 || (plan.result != 0 && plan.result != 1)) {
        __builtin_trap();
    }
    (void)firmware::BuildRangeCommit({range});
    const firmware::FramedReply reply = firmware::ParseReply({data, size});
    if (reply.payload.size() > size || reply.text.size() > reply.payload.size()) {
        __builtin_trap();
    }
    return 0;
}
