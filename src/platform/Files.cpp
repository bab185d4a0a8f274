/*
 * File helpers: an atomic write through a temporary file, fsync and rename, lookups for the
 * executable's folder, for read-only companion files and for a writable data folder, and checks
 * and a bounded read for files a user names. UnreadableFile and ReadSmallFile report failures as
 * short texts, and ReadSmallFile builds its size message with SizeText. No function here keeps
 * state between calls.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Loops because write may store fewer bytes than asked. Each call offers at most 64 KiB, and the
// view moves forward by what was written. EINTR retries the same piece, and any other error
// returns false with errno still set. An empty view returns true without writing.
bool WriteAll(int fd, std::string_view bytes) {
    constexpr std::size_t kPiece = 64 * 1024;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), std::min(kPiece, bytes.size()));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

// The temporary file sits in the target's own folder, so the rename stays on one file system and
// replaces the old file in one step: folder/data.ini is written first as folder/.data.ini.XXXXXX.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp rewrites the XXXXXX in place, which is why the name is a mutable string. It creates
    // the file readable by its owner only, so fchmod then sets the requested mode.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    // The steps short-circuit, so a failed fchmod skips the write. The fsync puts the bytes on
    // disk before the rename can make them visible under the real name.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs whatever happened before. Its own failure also fails the write, since close can
    // report a deferred write error.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ok = std::rename(temporary.c_str(), file.c_str()) == 0;
    }
    // On any failure the temporary file is removed and the old file, if there is one, is left as
    // it was.
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort: true is returned even when it cannot be opened, because the
    // rename has already happened.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// Read through the /proc/self/exe link, so this only works on Linux. Any error, such as no /proc,
// gives an empty path, which callers take as unknown.
std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path FindCompanion(std::string_view name,
                                    const std::filesystem::path& shareFolder) {
    std::error_code error;
    if (const auto folder = ExecutableDirectory(); !folder.empty()) {
        const auto beside = folder / name;
        // With an error_code, exists returns false on failure, so a location that cannot be
        // checked counts as absent and the search goes on.
        if (std::filesystem::exists(beside, error)) {
            return beside;
        }
        // bin/../share/portelle: an installed tree under any prefix, or a package unpacked
        // anywhere.
        const auto installed = folder.parent_path() / "share" / "portelle" / name;
        if (std::filesystem::exists(installed, error)) {
            return installed;
        }
    }
    // shareFolder is tried only when it is not empty, since an empty one would make `name` a path
    // relative to the working directory.
    const auto shared = shareFolder / name;
    if (!shareFolder.empty() && std::filesystem::exists(shared, error)) {
        return shared;
    }
    return {};
}

std::filesystem::path WritableDataFolder(const std::filesystem::path& programDirectory,
                                         std::string_view sub) {
    std::filesystem::path folder;
    // The program's folder is used only when the process can both write into it and enter it.
    if (!programDirectory.empty() && ::access(programDirectory.c_str(), W_OK | X_OK) == 0) {
        folder = programDirectory / sub;
    } else {
        std::filesystem::path base;
        // XDG_DATA_HOME counts only when it is an absolute path. Otherwise HOME gives
        // ~/.local/share, and with neither set no folder is chosen.
        if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
            base = data;
        } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            base = std::filesystem::path(home) / ".local" / "share";
        } else {
            return {};
        }
        folder = base / "portelle" / sub;
    }
    std::error_code error;
    // create_directories quietly accepts a folder that already exists. The is_directory check
    // catches a path that exists as something else.
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        return {};
    }
    return folder;
}

std::optional<std::string> UnreadableFile(const std::filesystem::path& file) {
    std::error_code error;
    // On an error, status holds a type that exists() rejects, so a path that cannot even be
    // examined also reports "no such file".
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        return std::string("no such file");
    }
    if (std::filesystem::is_directory(status)) {
        return std::string("is a folder, not a file");
    }
    // The file is opened and closed at once, because only an open proves permission, and errno
    // gives the system's reason.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    ::close(fd);
    return std::nullopt;
}

// Picks the largest unit that divides the size exactly, so nothing is rounded. 1048576 gives "1
// MiB", 65536 gives "64 KiB" and 1536 gives "1536 bytes".
std::string SizeText(std::uintmax_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

Result<std::string> ReadSmallFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    // Non-blocking open, so that a FIFO without a writer cannot hang us before the type check.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return Fail("no such file");
        }
        return Fail(std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // fstat is taken on the descriptor already open, so the type and size belong to the file
    // actually read, even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return Fail(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return Fail("is a folder, not a file");
    }
    if (!S_ISREG(info.st_mode)) {
        return Fail("not a regular file");
    }
    const std::string tooLarge = "larger than " + SizeText(maxBytes) + ", refused";
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return Fail(tooLarge);
    }
    std::string text;
    // The buffer starts at the reported size and grows in the loop only if the file turns out
    // longer.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    // The size may change while we read: never more than the limit, whatever the file does.
    for (;;) {
        // A full buffer grows by 4096 bytes but never past maxBytes + 1. Reading that one extra
        // byte is how an oversize file is noticed. With maxBytes 10 and a file grown from 10 to 20
        // bytes, the buffer grows to 11 and is filled, and the next pass fails.
        if (have == text.size()) {
            if (have > maxBytes) {
                return Fail(tooLarge);
            }
            text.resize(std::min<std::uintmax_t>(maxBytes + 1, have + 4096));
        }
        const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(std::strerror(errno));
        }
        // A read of zero bytes is the end of the file. O_NONBLOCK has no effect on reads from a
        // regular file.
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    if (have > maxBytes) {
        return Fail(tooLarge);
    }
    text.resize(have);
    return text;
}

} // namespace platform
