#pragma once
// The viewer's exports: the port map as text, and the files both exports go to.

#include "topology/SwitchTable.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace topology {

// The whole text file, every line ended by CR LF.
std::string FormatTextExport(const SwitchTable& table);

// Writes `bytes` to a temporary file in the target's folder, in pieces of 16 KiB, and renames it
// over `file`, so an interrupted write never leaves half a file. false on any failure; the old
// file, if any, then stays.
bool WriteFileReplacing(const std::filesystem::path& file, std::string_view bytes);

// The folder the default export files go to: "MAP" beside the program when that folder can be
// written, otherwise under $XDG_DATA_HOME/portelle (or ~/.local/share/portelle). Created when
// missing; an empty path when that fails.
std::filesystem::path DefaultMapFolder(const std::filesystem::path& programDirectory);

} // namespace topology
