#pragma once
// The core's messages on a stream: portelle-cli prints them (to standard error) and answers
// questions with their affirmative button.

#include "resources/UserPrompt.h"

#include <ostream>

namespace cli {

// Prints every message to a stream and answers OK (or Yes).
class StreamPrompt final : public res::UserPrompt {
public:
    explicit StreamPrompt(std::ostream& out) : out_(out) {}
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override;

private:
    std::ostream& out_;
};

} // namespace cli
