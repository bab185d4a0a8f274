#pragma once
// A program's reference page as data, written out as a roff manual page (man(7)) or as the plain
// text of --help. Each program fills one page from its own option table, so the installed manual
// and --help say the same thing.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ManOption {
    std::string names;    // "-h, --help"
    std::string argument; // "SECONDS"; empty for a flag
    std::string help;
    std::vector<std::string> choices; // the only values it takes, when it names them
};

struct ManSection {
    std::string title;                   // "FILES"
    std::vector<std::string> paragraphs; // plain text, one paragraph each
};

struct ManExitStatus {
    int code = 0;
    std::string meaning;
};

// A verb of a program with verbs ("port set"): its usage, options and what its status means.
struct ManCommand {
    std::string name;
    std::string usage; // after the program's name and the verb
    std::string summary;
    std::vector<ManOption> options;
    std::vector<std::string> notes;
    bool hasVerbs = false; // takes a further verb (the verb alone does nothing)
};

struct ManPage {
    std::string name;                  // "netloom"
    std::string summary;               // one line: "show the switch topology of the network"
    std::string version;               // "5.13"
    std::vector<std::string> synopsis; // one usage form each, without the program's name
    std::vector<std::string> description;
    std::vector<ManOption> options;
    std::vector<ManCommand> commands;           // COMMANDS, after OPTIONS
    std::vector<ManExitStatus> commandStatuses; // what every verb's status means
    std::vector<ManSection> sections;           // after COMMANDS
    std::vector<ManExitStatus> exitStatuses;
    std::vector<std::string> seeAlso; // "portelle(1)"
};

// Text made safe for roff: backslashes doubled, hyphens that are minus signs escaped, and a
// leading dot or apostrophe (which would start a request) guarded.
std::string RoffEscape(const std::string& text);

void WriteManPage(const ManPage& page, std::ostream& out);

// A bash completion script for the page's verbs and options (complete -F). The value of an option
// that names its choices completes from them, any other value as a file name.
void WriteBashCompletion(const ManPage& page, std::ostream& out);

// The --help text: usage forms, then the options in two columns.
void WriteHelp(const ManPage& page, std::ostream& out);

// The options every program answers without starting: --help (-h), --version (prints
// `versionLine`) and --man (the manual page, for the build). The exit status when `argument` was
// one of them, else nothing.
std::optional<int> AnswerInfoOption(std::string_view argument, const ManPage& page,
                                    std::string_view versionLine, std::ostream& out);

} // namespace platform
