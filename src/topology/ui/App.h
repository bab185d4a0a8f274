#pragma once
// netloom's start: the window (one optional argument, the address of the network adapter to use)
// or, with --scan, a headless scan that writes the same files as the menu commands.

#include "topology/TopologyEngine.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace topology::ui {

struct HeadlessOptions {
    double seconds = 0;
    std::optional<std::string> bind;
    bool ringCheck = false;
    std::optional<std::string> textFile;
    std::optional<std::string> jpegFile;
};

// The headless form of the command line, if argv asks for it. Sets `error` (and returns an
// empty value) on a malformed headless command line; `isHeadless` tells whether it was one.
std::optional<HeadlessOptions> ParseHeadless(int argc, char** argv, bool& isHeadless,
                                             std::string& error);

// Runs a headless scan with a made engine configuration; needs a QGuiApplication. Messages go to
// `out` (ring check) and `err` (failures). The exit code.
int RunHeadless(const HeadlessOptions& options, const EngineConfig& config, std::ostream& out,
                std::ostream& err);

// The bind address from the settings value: shorter than 7 characters means any address; text
// that is no address gives an address no socket can bind to.
platform::Ipv4 BindAddressFromSetting(const std::string& value);

// The whole program.
int RunNetloom(int argc, char** argv);

} // namespace topology::ui
