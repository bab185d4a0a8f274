#pragma once
// portelle-cli's reference page, read from the parser itself: every verb, option and choice that
// the parser knows, so the manual page and the shell completion never fall behind the verbs.

#include "platform/ManPage.h"

#include <CLI/CLI.hpp>

namespace cli {

platform::ManPage DescribeCli(const CLI::App& app);

} // namespace cli
