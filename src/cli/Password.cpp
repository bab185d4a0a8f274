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

// A password longer than any device takes is no password file.
constexpr std::size_t kLongestPassword = 64;

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Reads one line from a terminal without echo.
std::string AskWithoutEcho(std::ostream& err) {
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    err << "Password: " << std::flush;
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    err << '\n';
    return WithoutLineEnd(line);
}

} // namespace

void AddPasswordFlags(CLI::App* verb, PasswordFlags& flags, const std::string& flag) {
    verb->add_option(flag, flags.file,
                     std::string("file whose first line is the password (else $") + flags.variable +
                         ", else a prompt on a terminal)");
}

platform::Result<std::string> ReadPassword(const PasswordFlags& flags, std::istream& in,
                                           std::ostream& err) {
    if (flags.file) {
        if (const auto unreadable = platform::UnreadableFile(*flags.file)) {
            return platform::BadInput(*flags.file + ": " + *unreadable);
        }
        struct stat info {};
        if (::stat(flags.file->c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO))) {
            err << "portelle-cli: warning: " << *flags.file
                << " can be read by other users; keep password files private (chmod 600)\n";
        }
        std::ifstream file(*flags.file);
        std::string line;
        std::getline(file, line);
        line = WithoutLineEnd(line);
        if (line.size() > kLongestPassword) {
            return platform::BadInput(*flags.file + ": the first line is too long for a password");
        }
        return line;
    }
    if (const char* value = std::getenv(flags.variable)) {
        return std::string(value);
    }
    if (&in == &std::cin && ::isatty(STDIN_FILENO)) {
        return AskWithoutEcho(err);
    }
    return std::string();
}

} // namespace cli
