/*
 * Finds a password, in turn, from a file named by a flag, from an environment variable, or from an
 * echo-free prompt on a terminal, and falls back to an empty string. The ReadPassword overload
 * without a context builds one from the real environment and std::cin and hands it to the overload
 * that takes a context. Both the file and the prompt keep only the text before the first line
 * break.
 */
#include "cli/Password.h"

#include "platform/Files.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace cli {
namespace {

// Turns echo off on standard input for its lifetime.
class NoEcho {
public:
    NoEcho() {
        // If the terminal attributes cannot be read or set, echo stays as it was and the
        // destructor restores nothing.
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH applies the change once pending output is written and discards input not
            // yet read.
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (active_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

std::string FirstLine(std::string text) {
    // Cuts at the first CR or LF, and npos is clamped to the size so text without a break stays
    // whole. For example, "abc\r\n" becomes "abc".
    text.erase(std::min(text.find_first_of("\r\n"), text.size()));
    return text;
}

platform::Result<std::string> FromFile(const std::string& flag, const std::string& path,
                                       std::ostream& err) {
    if (const auto unreadable = platform::UnreadableFile(path)) {
        return platform::BadInput(flag + " " + path + ": " + *unreadable);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // A group or other permission bit only produces a warning; reading goes on.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            err << "portelle-cli: warning: the password file " << path
                << " may be read by other users (chmod 600 it)\n";
        }
        // The size reported by stat rejects a large file before reading it. If stat fails, both
        // checks are skipped.
        if (static_cast<std::size_t>(info.st_size) > kMaxPasswordFile) {
            return platform::BadInput(flag + " " + path + ": larger than " +
                                      std::to_string(kMaxPasswordFile) +
                                      " bytes, not a password file");
        }
    }
    std::ifstream in(path, std::ios::binary);
    // Reading one byte past the limit catches a file larger than stat said. If 4097 bytes are
    // read, the file counts as too large.
    std::string text(kMaxPasswordFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxPasswordFile) {
        return platform::BadInput(flag + " " + path + ": larger than " +
                                  std::to_string(kMaxPasswordFile) + " bytes, not a password file");
    }
    return FirstLine(std::move(text));
}

} // namespace

void AddPasswordFlags(CLI::App& verb, PasswordFlags& flags) {
    verb.add_option(flags.flag, flags.file,
                    std::string("file whose first line is the password (keep it mode 600); "
                                "without it the password comes from the environment variable ") +
                        flags.variable +
                        ", else from a prompt when standard input is a terminal, else it is "
                        "empty");
}

void AddPasswordFlags(CLI::App* verb, PasswordFlags& flags, const std::string& flag) {
    flags.flag = flag;
    AddPasswordFlags(*verb, flags);
}

PasswordContext SystemPasswordContext(const PasswordFlags& flags, const std::istream& in) {
    PasswordContext context;
    if (const char* value = std::getenv(flags.variable); value != nullptr) {
        context.environment = value;
    }
    // The context counts as a terminal only when the stream is std::cin itself and standard input
    // is a tty.
    context.terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
    return context;
}

platform::Result<std::string> ReadPassword(const PasswordFlags& flags, std::istream& in,
                                           std::ostream& err) {
    return ReadPassword(flags, SystemPasswordContext(flags, in), in, err);
}

platform::Result<std::string> ReadPassword(const PasswordFlags& flags,
                                           const PasswordContext& context, std::istream& in,
                                           std::ostream& err) {
    // A file given by the flag wins even when the environment variable is set.
    if (flags.file) {
        return FromFile(flags.flag, *flags.file, err);
    }
    if (context.environment) {
        return *context.environment;
    }
    // Without a terminal no prompt is shown and the password is empty.
    if (!context.terminal) {
        return std::string();
    }
    err << "Password: " << std::flush;
    std::string line;
    {
        // Echo is off only for the getline inside this block. The newline is written afterwards
        // because the user's Enter was not echoed.
        const NoEcho quiet;
        std::getline(in, line);
    }
    err << '\n';
    return FirstLine(std::move(line));
}

} // namespace cli
