/*
 * Finds an executable and starts it with posix_spawn, never through a shell. Launch resolves
 * argv[0] through FindProgram and spawns that path with the caller's argument strings and this
 * process's environment. The child gets its own process group and, optionally, a working
 * directory. A detached thread reaps it, so Launch returns as soon as the spawn succeeds.
 */
#include "platform/Launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

std::optional<std::filesystem::path> FindProgram(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    auto executable = [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name holding a slash is checked as given, with no PATH search.
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path path(name);
        return executable(path) ? std::optional(path) : std::nullopt;
    }
    const char* value = std::getenv("PATH");
    // With PATH unset, this fixed list is searched instead.
    const std::string_view path = value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    // Using <= lets a trailing colon yield a final empty entry: for "/bin:" the loop checks /bin,
    // then ".", then stops at from = 6.
    while (from <= path.size()) {
        const std::size_t to = std::min(path.find(':', from), path.size());
        // An empty entry is the current directory.
        const std::filesystem::path dir(to > from ? path.substr(from, to - from) : ".");
        const auto candidate = dir / name;
        if (executable(candidate)) {
            return candidate;
        }
        from = to + 1;
    }
    return std::nullopt;
}

Result<> Launch(const std::vector<std::string>& argv,
                const std::filesystem::path& workingDirectory) {
    if (argv.empty()) {
        return Fail("no program to start");
    }
    const auto program = FindProgram(argv[0]);
    if (!program) {
        return Fail(argv[0] + ": not found");
    }
    // The pointers point into argv's strings, so argv must outlive the posix_spawn call; the
    // trailing nullptr ends the vector as posix_spawn requires.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl-C meant for us does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's process group id equal to its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program->c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return Fail(argv[0] + ": " + std::strerror(error));
    }
    // Nobody waits for the program; this thread collects its exit status so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // Retries only when a signal interrupted the wait.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace platform
