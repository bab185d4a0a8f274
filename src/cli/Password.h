#pragma once
// Where portelle-cli takes a device password from: never from the command line (every user sees
// it in the process list), but from PORTELLE_PASSWORD, from --password-file FILE, or from a
// prompt without echo when standard input is a terminal.

#include "platform/Result.h"

#include <CLI/CLI.hpp>

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct PasswordFlags {
    std::optional<std::string> file; // --password-file
    // The environment variable to read (PORTELLE_PASSWORD, or PORTELLE_NEW_PASSWORD for a new
    // password) and the flag's name.
    const char* variable = "PORTELLE_PASSWORD";
};

// Adds --password-file (or `flag`) to the verb; the help names the environment variable too.
void AddPasswordFlags(CLI::App* verb, PasswordFlags& flags,
                      const std::string& flag = "--password-file");

// The password: the file's first line when a file was named (a file others can read earns a
// warning on `err`), else the environment variable, else a prompt on a terminal `in`, else empty.
platform::Result<std::string> ReadPassword(const PasswordFlags& flags, std::istream& in,
                                           std::ostream& err);

} // namespace cli
