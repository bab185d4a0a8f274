/*
 * Message prints the text on its own line. An Ok-only message gets Ok, a question gets Yes or Ok,
 * and under Decline it gets No or Cancel instead.
 */
#include "cli/StreamPrompt.h"

namespace cli {

res::Answer StreamPrompt::Message(std::string_view text, res::Icon icon, res::Buttons buttons) {
    (void)icon;
    out_ << text << '\n';
    const bool yesNo = buttons == res::Buttons::YesNo || buttons == res::Buttons::YesNoCancel;
    if (questions_ == Questions::Decline && buttons != res::Buttons::Ok) {
        return yesNo ? res::Answer::No : res::Answer::Cancel;
    }
    return yesNo ? res::Answer::Yes : res::Answer::Ok;
}

} // namespace cli
