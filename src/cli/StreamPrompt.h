#pragma once
// The core's messages on a stream: portelle-cli prints them (to standard error) and answers
// questions with their affirmative button.

#include "resources/UserPrompt.h"

#include <ostream>

namespace cli {

// Prints every message to a stream and answers OK (or Yes); a cautious prompt answers a question
// with its negative button instead (No, or Cancel), for verbs whose questions guard a risk.
class StreamPrompt final : public res::UserPrompt {
public:
    enum class Questions { Affirm, Decline };
    explicit StreamPrompt(std::ostream& out, Questions questions = Questions::Affirm)
        : out_(out), questions_(questions) {}
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override;

private:
    std::ostream& out_;
    Questions questions_;
};

} // namespace cli
