#include "platform/ManPage.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::string RoffEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void Paragraphs(const std::vector<std::string>& paragraphs, std::ostream& out) {
    bool first = true;
    for (const std::string& text : paragraphs) {
        if (!first) {
            out << ".PP\n";
        }
        out << RoffEscape(text) << '\n';
        first = false;
    }
}

std::string OptionHead(const ManOption& option) {
    return option.argument.empty() ? option.names : option.names + " " + option.argument;
}

void WriteOption(const ManOption& option, std::ostream& out) {
    out << ".TP\n\\fB" << RoffEscape(option.names) << "\\fR";
    if (!option.argument.empty()) {
        out << " \\fI" << RoffEscape(option.argument) << "\\fR";
    }
    out << '\n' << RoffEscape(option.help) << '\n';
}

// "-h, --help" -> {"-h", "--help"}
std::vector<std::string> OptionWords(const std::string& names) {
    std::vector<std::string> words;
    std::string word;
    for (char c : names + ",") {
        if (c == ',' || c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Text inside double quotes in a shell script.
std::string ShellQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

void WriteManPage(const ManPage& page, std::ostream& out) {
    out << ".\\\" Generated from the program's own option table; do not edit.\n";
    out << ".TH " << RoffEscape(Upper(page.name)) << " 1 \"\" \"" << RoffEscape(page.name) << ' '
        << RoffEscape(page.version) << "\" \"User Commands\"\n";
    out << ".SH NAME\n" << RoffEscape(page.name) << " \\- " << RoffEscape(page.summary) << '\n';
    out << ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < page.synopsis.size(); ++i) {
        if (i > 0) {
            out << ".br\n";
        }
        out << "\\fB" << RoffEscape(page.name) << "\\fR " << RoffEscape(page.synopsis[i]) << '\n';
    }
    if (!page.description.empty()) {
        out << ".SH DESCRIPTION\n";
        Paragraphs(page.description, out);
    }
    if (!page.options.empty()) {
        out << ".SH OPTIONS\n";
        for (const ManOption& option : page.options) {
            WriteOption(option, out);
        }
    }
    if (!page.commands.empty()) {
        out << ".SH COMMANDS\n";
        for (const ManCommand& command : page.commands) {
            out << ".SS \"" << RoffEscape(command.name) << "\"\n";
            out << "\\fB" << RoffEscape(page.name + " " + command.name) << "\\fR "
                << RoffEscape(command.usage) << "\n.PP\n"
                << RoffEscape(command.summary) << '\n';
            for (const ManOption& option : command.options) {
                WriteOption(option, out);
            }
            if (!command.notes.empty()) {
                out << ".PP\n";
                Paragraphs(command.notes, out);
            }
            if (!command.hasVerbs && !page.commandStatuses.empty()) {
                out << ".PP\nExit status:";
                for (const ManExitStatus& status : page.commandStatuses) {
                    out << ' ' << status.code << ' ' << RoffEscape(status.meaning) << ';';
                }
                out << " see EXIT STATUS.\n";
            }
        }
    }
    for (const ManSection& section : page.sections) {
        out << ".SH " << RoffEscape(Upper(section.title)) << '\n';
        Paragraphs(section.paragraphs, out);
    }
    if (!page.exitStatuses.empty()) {
        out << ".SH \"EXIT STATUS\"\n";
        for (const ManExitStatus& status : page.exitStatuses) {
            out << ".TP\n.B " << status.code << '\n' << RoffEscape(status.meaning) << '\n';
        }
    }
    if (!page.seeAlso.empty()) {
        out << ".SH \"SEE ALSO\"\n";
        for (std::size_t i = 0; i < page.seeAlso.size(); ++i) {
            const std::string& ref = page.seeAlso[i];
            const auto paren = ref.find('(');
            out << ".BR " << RoffEscape(ref.substr(0, paren)) << ' '
                << (paren == std::string::npos ? "" : ref.substr(paren))
                << (i + 1 < page.seeAlso.size() ? "," : "") << '\n';
        }
    }
}

void WriteBashCompletion(const ManPage& page, std::ostream& out) {
    std::string function = "_";
    for (char c : page.name) {
        function += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    // Every place on the verb path: "" (the program itself) and each verb, with its options.
    struct Place {
        std::string path;
        const std::vector<ManOption>* options;
    };
    std::vector<Place> places{{"", &page.options}};
    for (const ManCommand& command : page.commands) {
        places.push_back({command.name, &command.options});
    }

    out << "# bash completion for " << page.name
        << "; generated from the program's own option table, do not edit.\n";
    out << function << "() {\n";
    out << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out << "    local path=\"\" word i skip=0\n";
    out << "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out << "        word=${COMP_WORDS[i]}\n";
    out << "        if ((skip)); then\n            skip=0\n            continue\n        fi\n";
    out << "        case \"$path|$word\" in\n";
    for (const ManCommand& command : page.commands) {
        const auto space = command.name.rfind(' ');
        const std::string parent = space == std::string::npos ? "" : command.name.substr(0, space);
        const std::string leaf =
            space == std::string::npos ? command.name : command.name.substr(space + 1);
        out << "        " << ShellQuoted(parent + "|" + leaf)
            << ") path=" << ShellQuoted(command.name) << " ;;\n";
    }
    for (const Place& place : places) {
        for (const ManOption& option : *place.options) {
            if (option.argument.empty() || option.names.empty() || option.names[0] != '-') {
                continue;
            }
            for (const std::string& word : OptionWords(option.names)) {
                out << "        " << ShellQuoted(place.path + "|" + word) << ") skip=1 ;;\n";
            }
        }
    }
    out << "        esac\n    done\n";

    out << "    case \"$path|$prev\" in\n";
    for (const Place& place : places) {
        for (const ManOption& option : *place.options) {
            if (option.argument.empty() || option.names.empty() || option.names[0] != '-') {
                continue;
            }
            for (const std::string& word : OptionWords(option.names)) {
                out << "    " << ShellQuoted(place.path + "|" + word) << ")\n        ";
                if (option.choices.empty()) {
                    out << "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
                } else {
                    out << "mapfile -t COMPREPLY < <(compgen -W "
                        << ShellQuoted(Joined(option.choices)) << " -- \"$cur\")\n";
                }
                out << "        return\n        ;;\n";
            }
        }
    }
    out << "    esac\n";

    out << "    local words=\"\"\n    case \"$path\" in\n";
    for (const Place& place : places) {
        std::vector<std::string> words;
        for (const ManCommand& command : page.commands) {
            const auto space = command.name.rfind(' ');
            const std::string parent =
                space == std::string::npos ? "" : command.name.substr(0, space);
            if (parent == place.path) {
                words.push_back(space == std::string::npos ? command.name
                                                           : command.name.substr(space + 1));
            }
        }
        for (const ManOption& option : *place.options) {
            if (!option.names.empty() && option.names[0] == '-') {
                for (const std::string& word : OptionWords(option.names)) {
                    words.push_back(word);
                }
            }
        }
        out << "    " << ShellQuoted(place.path) << ") words=" << ShellQuoted(Joined(words))
            << " ;;\n";
    }
    out << "    esac\n";
    out << "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n";
    out << "}\n";
    out << "complete -F " << function << ' ' << page.name << '\n';
}

void WriteHelp(const ManPage& page, std::ostream& out) {
    for (std::size_t i = 0; i < page.synopsis.size(); ++i) {
        out << (i == 0 ? "usage: " : "       ") << page.name << ' ' << page.synopsis[i] << '\n';
    }
    out << '\n' << page.summary << '\n';
    if (page.options.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const ManOption& option : page.options) {
        width = std::max(width, OptionHead(option).size());
    }
    out << "\noptions:\n";
    for (const ManOption& option : page.options) {
        const std::string head = OptionHead(option);
        out << "  " << head << std::string(width - head.size() + 2, ' ') << option.help << '\n';
    }
}

std::optional<int> AnswerInfoOption(std::string_view argument, const ManPage& page,
                                    std::string_view versionLine, std::ostream& out) {
    if (argument == "--help" || argument == "-h") {
        WriteHelp(page, out);
    } else if (argument == "--version") {
        out << versionLine << '\n';
    } else if (argument == "--man") {
        WriteManPage(page, out);
    } else {
        return std::nullopt;
    }
    return 0;
}

} // namespace platform
