/*
 * Keeps a plain-text record of borrowed addresses and finds the entries whose owning process is
 * gone. FormatBorrowEntries turns entries into lines and ParseBorrowEntries turns lines back into
 * entries. Read loads the whole file. Add and Remove go through Update, which takes an exclusive
 * lock on a sibling ".lock" file, rereads the list, changes it and writes it back whole. Orphans
 * compares each entry's recorded start time with ProcessStartTime of its pid, so a pid reused by a
 * later process is also taken as gone.
 */
#include "tools/BorrowState.h"

#include "platform/DebugLog.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace tools {

namespace {

// Holds an advisory lock on `<file>.lock` while alive.
class FileLock {
public:
    // The lock file is created on demand with mode 0600. If open fails, fd_ stays negative, held()
    // reports false and Update then refuses to write. flock blocks until any other holder closes
    // its descriptor.
    explicit FileLock(const std::filesystem::path& file) {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_); // releases the lock
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Only an absolute value counts: an unset variable or a relative one such as "run" gives an empty
// path, which DefaultBorrowStateFile treats as absent.
std::filesystem::path EnvFolder(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::filesystem::path(value)
                                               : std::filesystem::path();
}

} // namespace

std::string FormatBorrowEntries(const std::vector<BorrowEntry>& entries) {
    std::ostringstream out;
    for (const BorrowEntry& e : entries) {
        out << e.interfaceIndex << ' ' << e.interfaceName << ' ' << platform::FormatIpv4(e.address)
            << ' ' << e.prefix << ' ' << e.owner << ' ' << e.ownerStart << '\n';
    }
    return out.str();
}

std::vector<BorrowEntry> ParseBorrowEntries(std::string_view text) {
    std::vector<BorrowEntry> entries;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        BorrowEntry e;
        std::string address;
        std::string rest;
        if (!(fields >> e.interfaceIndex >> e.interfaceName >> address >> e.prefix >> e.owner >>
              e.ownerStart) ||
            (fields >> rest)) {
            continue;
        }
        const auto parsed = platform::ParseIpv4(address);
        // Values that cannot describe a borrow are dropped as well: the interface index and owner
        // must be positive and the prefix must lie within 0..32.
        if (!parsed || e.interfaceIndex <= 0 || e.prefix < 0 || e.prefix > 32 || e.owner <= 0) {
            continue;
        }
        e.address = *parsed;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::uint64_t ProcessStartTime(pid_t pid) {
    // When the process is gone the stat file cannot be opened, stat stays empty, rfind finds no
    // ')' and the function returns 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name (field 2) is in parentheses and may hold blanks: count from its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Counting starts at 3 because the first token after ')' is field 3, the state. Field 22 is
    // the start time.
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            return std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    return 0;
}

std::filesystem::path DefaultBorrowStateFile() {
    std::filesystem::path folder = EnvFolder("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        folder = EnvFolder("XDG_DATA_HOME");
    }
    // HOME, which must also be absolute, gives ~/.local/share; /tmp is used only when none of the
    // three variables helps.
    if (folder.empty() && !EnvFolder("HOME").empty()) {
        folder = EnvFolder("HOME") / ".local" / "share";
    }
    if (folder.empty()) {
        folder = "/tmp";
    }
    return folder / "portelle" / "borrowed-addresses";
}

std::vector<BorrowEntry> BorrowStateFile::Read() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return ParseBorrowEntries(text.str());
}

template <typename Change> bool BorrowStateFile::Update(Change change) {
    std::error_code ignored;
    // The folder may not exist yet. A failure here is ignored; the write below then fails and is
    // logged instead.
    std::filesystem::create_directories(path_.parent_path(), ignored);
    const FileLock lock(path_);
    // Reading only after the lock is taken means a change another run wrote between our calls is
    // kept rather than overwritten.
    std::vector<BorrowEntry> entries = Read();
    change(entries);
    const bool written =
        lock.held() && platform::WriteFileAtomically(path_, FormatBorrowEntries(entries), 0600);
    if (!written) {
        platform::DebugLog("cannot write %s", path_.c_str());
    }
    return written;
}

bool BorrowStateFile::Add(const BorrowEntry& entry) {
    return Update([&entry](std::vector<BorrowEntry>& entries) { entries.push_back(entry); });
}

bool BorrowStateFile::Remove(int interfaceIndex, platform::Ipv4 address) {
    return Update([&](std::vector<BorrowEntry>& entries) {
        // Every entry with that interface and address goes, duplicates included. No match leaves
        // the list unchanged, but the file is still written again.
        std::erase_if(entries, [&](const BorrowEntry& e) {
            return e.interfaceIndex == interfaceIndex && e.address == address;
        });
    });
}

std::vector<BorrowEntry> BorrowStateFile::Orphans() {
    std::vector<BorrowEntry> orphans;
    for (const BorrowEntry& e : Read()) {
        // A pid that no longer runs gives 0. A running pid whose start time differs belongs to a
        // newer process, so the entry counts as an orphan too.
        if (ProcessStartTime(e.owner) != e.ownerStart) {
            orphans.push_back(e);
        }
    }
    return orphans;
}

} // namespace tools
