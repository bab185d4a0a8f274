#pragma once
// Where the programs' files live and how they are written.
//
// Files are written to a temporary file in the same folder and renamed over the old one, so an
// interrupted write never leaves half a file. Read-only companions (the model table, programs
// shipped beside the utility) are found beside the executable, then in the installed share
// folder. Files the programs write go beside the executable when that folder is writable,
// otherwise under $XDG_DATA_HOME/portelle.

#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes `bytes` to `file` through a temporary file and a rename; the new file gets `mode`.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0644);

// The folder of the running executable; empty when unknown.
std::filesystem::path ExecutableDirectory();

// `name` beside the executable, else in ../share/portelle from the executable's folder, else in
// `shareFolder`; nothing when in none.
std::filesystem::path FindCompanion(std::string_view name,
                                    const std::filesystem::path& shareFolder);

// The folder `sub` for files the program writes, made when missing: beside `programDirectory`
// when that is writable, else $XDG_DATA_HOME/portelle/`sub` ($HOME/.local/share when unset).
// Empty when it cannot be made.
std::filesystem::path WritableDataFolder(const std::filesystem::path& programDirectory,
                                         std::string_view sub);

// Why `file` cannot be read as a file the user named ("no such file", "is a folder", the
// system's reason); nothing when it can.
std::optional<std::string> UnreadableFile(const std::filesystem::path& file);

// The whole of a file the user handed the programs, read without trusting it: a failure names why
// ("no such file", "is a folder, not a file", "not a regular file", "larger than N bytes", the
// system's reason). Only regular files are opened for reading, and no more than `maxBytes` is
// ever read, so a device such as /dev/zero or a huge file cannot exhaust memory.
Result<std::string> ReadSmallFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// "1 MiB", "64 KiB", "300 bytes": a size limit as the messages say it.
std::string SizeText(std::uintmax_t bytes);

} // namespace platform
