#include "cli/StreamPrompt.h"

namespace cli {

res::Answer StreamPrompt::Message(std::string_view text, res::Icon icon, res::Buttons buttons) {
    (void)icon;
    out_ << text << '\n';
    return buttons == res::Buttons::YesNo || buttons == res::Buttons::YesNoCancel ? res::Answer::Yes
                                                                                  : res::Answer::Ok;
}

} // namespace cli
