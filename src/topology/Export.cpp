#include "topology/Export.h"

#include "topology/Strings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace topology {
namespace {

template <typename... Args>
void AppendFormatted(std::string& out, std::string_view format, Args... args) {
    const std::string f(format);
    const int size = std::snprintf(nullptr, 0, f.c_str(), args...);
    if (size <= 0) {
        return;
    }
    std::string line(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(line.data(), line.size(), f.c_str(), args...);
    line.resize(static_cast<std::size_t>(size));
    for (char c : line) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
}

bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Writable(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string FormatTextExport(const SwitchTable& table) {
    std::string out;
    AppendFormatted(out, text::kTextHeader, static_cast<int>(table.Count()));
    for (std::size_t n = 0; n < table.Count(); ++n) {
        const SwitchRecord& s = table[n];
        const auto ip = platform::Octets(s.ip);
        AppendFormatted(out, text::kTextSwitch, static_cast<int>(n), NameText(s.name).c_str(),
                        platform::FormatMac(s.mac).c_str(), ip[0], ip[1], ip[2], ip[3], s.x, s.y);
        const std::size_t slots = s.FilledSlots();
        for (std::size_t k = 0; k < slots; ++k) {
            AppendFormatted(out, text::kTextPort, static_cast<int>(s.localPort[k]),
                            platform::FormatMac(s.slotMac[k]).c_str(),
                            static_cast<int>(s.slotIndex[k]), s.DescriptionText(k).c_str());
        }
    }
    return out;
}

bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes) {
    constexpr std::size_t kPiece = 16 * 1024;
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, bytes.size() - at);
        ok = WriteAll(fd, bytes.data() + at, piece);
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), file.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

std::filesystem::path DefaultMapFolder(const std::filesystem::path& programDirectory) {
    std::error_code ec;
    std::filesystem::path folder;
    if (!programDirectory.empty() && Writable(programDirectory)) {
        folder = programDirectory / text::kMapFolder;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        std::filesystem::path base;
        if (data != nullptr && data[0] == '/') {
            base = data;
        } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            base = std::filesystem::path(home) / ".local" / "share";
        } else {
            return {};
        }
        folder = base / "portelle" / text::kMapFolder;
    }
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        return {};
    }
    return folder;
}

} // namespace topology
