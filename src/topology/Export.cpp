/*
 * Builds the text export and passes writing and folder choice on to platform helpers.
 * FormatTextExport emits a header line with the switch count, then one line per switch followed by
 * one line per filled slot. Each line goes through AppendFormatted, which turns every "\n" of the
 * formats into CR LF.
 */
#include "topology/Export.h"

#include "platform/Files.h"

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

// Sizes the result with a first snprintf, formats into a buffer one byte longer for the
// terminator, and then trims it. A size of 0, or a negative one from a formatting error, appends
// nothing. A format ending in "\n" ends the appended text with "\r\n".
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
        // Only the filled slots get a port line, so a switch with no links prints just its own
        // line.
        for (std::size_t k = 0; k < slots; ++k) {
            AppendFormatted(out, text::kTextPort, static_cast<int>(s.localPort[k]),
                            platform::FormatMac(s.slotMac[k]).c_str(),
                            static_cast<int>(s.slotIndex[k]), s.DescriptionText(k).c_str());
        }
    }
    return out;
}

bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes) {
    // New files get mode 0644.
    return platform::WriteFileAtomically(file, bytes, 0644);
}

std::filesystem::path DefaultMapFolder(const std::filesystem::path& programDirectory) {
    return platform::WritableDataFolder(programDirectory, text::kMapFolder);
}

} // namespace topology
