#pragma once
// Starting other programs: always with an argument vector, never through a shell, so text that
// came from the network (a host name, an address) reaches the program as one argument whatever
// characters it holds. The program runs on its own: the caller neither waits for it nor watches
// it.

#include "platform/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The executable `name` names: taken as a path when it holds a '/', else searched on PATH.
// Nothing when there is no such executable file.
std::optional<std::filesystem::path> FindProgram(std::string_view name);

// Starts `argv[0]` (found as FindProgram finds it) with `argv` as its argument vector, in
// `workingDirectory` when one is given. Fails when argv is empty or the program could not be
// started (the failure's detail names the program and the reason).
Result<> Launch(const std::vector<std::string>& argv,
                const std::filesystem::path& workingDirectory = {});

} // namespace platform
