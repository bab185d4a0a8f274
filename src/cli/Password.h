#pragma once
// Where portelle-cli takes a device's password from. Never from a flag with the password itself
// (every user sees the arguments of a process in the process list); in this order:
//   1. --password-file FILE: its first line (a warning on stderr when group or others may read
//      the file);
//   2. the environment variable PORTELLE_PASSWORD;
//   3. a prompt without echo on stderr when standard input is a terminal;
//   4. otherwise no password (an empty one).
// Every verb that talks to a device with a password adds the flag with AddPasswordFlags() and
// reads the password with ReadPassword().

#include "platform/Result.h"

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>

namespace cli {

inline constexpr const char* kPasswordEnvironment = "PORTELLE_PASSWORD";
// A password file is one short line; anything longer is not one.
inline constexpr std::size_t kMaxPasswordFile = 4096;

struct PasswordFlags {
    std::optional<std::string> file; // --password-file
    // The flag and the environment variable (a new password comes from --new-password-file and
    // PORTELLE_NEW_PASSWORD).
    std::string flag = "--password-file";
    const char* variable = kPasswordEnvironment;
};

// Adds the flag to `verb`; its help says where else the password may come from.
void AddPasswordFlags(CLI::App& verb, PasswordFlags& flags);
// The same with another flag name (kept in `flags`).
void AddPasswordFlags(CLI::App* verb, PasswordFlags& flags,
                      const std::string& flag = "--password-file");

// What ReadPassword looks at besides the flags (tests give their own).
struct PasswordContext {
    std::optional<std::string> environment; // PORTELLE_PASSWORD when set
    bool terminal = false;                  // standard input is a terminal: prompt
};
// The flags' variable from the environment; a terminal only when `in` is std::cin on a tty.
PasswordContext SystemPasswordContext(const PasswordFlags& flags, const std::istream& in);

// The password by the order above. A password file that cannot be read (missing, a folder, too
// large) is bad input; the prompt reads one line of `in` with echo off and writes the prompt and
// the warning to `err`.
platform::Result<std::string> ReadPassword(const PasswordFlags& flags, std::istream& in,
                                           std::ostream& err);
platform::Result<std::string> ReadPassword(const PasswordFlags& flags,
                                           const PasswordContext& context, std::istream& in,
                                           std::ostream& err);

} // namespace cli
