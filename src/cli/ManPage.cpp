/*
 * Turns a CLI11 command tree into a man-page description: the top-level options, then every
 * visible verb and sub-verb, each with a usage line, summary and option list. Options and verbs
 * whose group is empty are left out, which keeps hidden flags such as --no-wait off the page.
 * Describe formats one option's names, argument placeholder and help text, adding its allowed
 * values, default and required markers; Options and Usage both build on it. AddCommands recurses
 * through the verbs with a growing name prefix, and DescribeCli adds the fixed name, description,
 * environment, privilege and exit-status text.
 */
#include "cli/ManPage.h"

#include "resources/Version.h"

#include <algorithm>
#include <cctype>

namespace cli {
namespace {

// CLI11 hides options whose group is empty from its help, and the man page follows the same rule.
bool Hidden(const CLI::Option* option) {
    return option->get_group().empty();
}

// An option with neither long nor short names is a positional argument, such as import's file.
bool Positional(const CLI::Option* option) {
    return option->get_lnames().empty() && option->get_snames().empty();
}

std::string Upper(std::string text) {
    // The unsigned char cast keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The values an option names in its checks ("TEXT:{table,json}" -> table, json).
std::vector<std::string> Choices(const CLI::Option* option) {
    std::vector<std::string> choices;
    const std::string type = option->get_type_name();
    const auto open = type.find('{');
    // When open is npos, searching from npos also gives npos, so the one check below covers both
    // missing braces.
    const auto close = type.find('}', open);
    if (open == std::string::npos || close == std::string::npos) {
        return choices;
    }
    std::string item;
    // The appended comma flushes the last item, spaces are dropped and empty items skipped, so
    // "TEXT:{table, json}" gives table and json.
    for (char c : type.substr(open + 1, close - open - 1) + ",") {
        if (c == ',') {
            if (!item.empty()) {
                choices.push_back(item);
            }
            item.clear();
        } else if (c != ' ') {
            item += c;
        }
    }
    return choices;
}

platform::ManOption Describe(const CLI::Option* option) {
    platform::ManOption out;
    if (Positional(option)) {
        // A positional is shown by its own name in capitals, e.g. FILE.
        out.names = Upper(option->get_name(true, false));
    } else {
        for (const std::string& name : option->get_snames()) {
            // Short names come first, then long ones, e.g. "-h, --help".
            out.names += (out.names.empty() ? "-" : ", -") + name;
        }
        for (const std::string& name : option->get_lnames()) {
            out.names += (out.names.empty() ? "--" : ", --") + name;
        }
        // Only options that take a value get a placeholder, named after the first long name in
        // capitals (--ip gives IP, no long name gives VALUE); flags get none.
        if (option->get_expected_max() > 0 && option->get_type_size_max() > 0) {
            const auto& longs = option->get_lnames();
            out.argument = Upper(longs.empty() ? std::string("VALUE") : longs.front());
        }
    }
    out.help = option->get_description();
    out.choices = Choices(option);
    if (!out.choices.empty()) {
        std::string list;
        for (const std::string& choice : out.choices) {
            list += (list.empty() ? "" : ", ") + choice;
        }
        out.help += " (one of: " + list + ")";
    }
    // A default appears only where the option has a default string, as those set up with
    // capture_default_str do.
    if (!option->get_default_str().empty()) {
        out.help += " (default: " + option->get_default_str() + ")";
    }
    // Positionals get no required marker, since Usage lists them without brackets.
    if (option->get_required() && !Positional(option)) {
        out.help += " (required)";
    }
    return out;
}

std::vector<platform::ManOption> Options(const CLI::App& app) {
    std::vector<platform::ManOption> options;
    // An empty filter makes get_options return every option, and the hidden ones are dropped here.
    for (const CLI::Option* option : app.get_options({})) {
        if (!Hidden(option)) {
            options.push_back(Describe(option));
        }
    }
    return options;
}

// "--ip IP [OPTIONS] FILE VERB": the required options, then the rest.
std::string Usage(const CLI::App& app) {
    std::string usage;
    bool optional = false;
    std::string positionals;
    for (const CLI::Option* option : app.get_options({})) {
        if (Hidden(option)) {
            continue;
        }
        const platform::ManOption described = Describe(option);
        if (Positional(option)) {
            // Positionals are gathered apart and appended after all the options, whatever order
            // they were declared in.
            positionals += " " + described.names;
        } else if (option->get_required()) {
            const auto& longs = option->get_lnames();
            // Each required option is spelled out with its placeholder, e.g. "--ip IP", while all
            // optional ones collapse into one [OPTIONS].
            usage += (usage.empty() ? "" : " ") + std::string("--") +
                     (longs.empty() ? option->get_snames().front() : longs.front()) +
                     (described.argument.empty() ? "" : " " + described.argument);
        } else {
            optional = true;
        }
    }
    if (optional) {
        usage += usage.empty() ? "[OPTIONS]" : " [OPTIONS]";
    }
    usage += positionals;
    if (!app.get_subcommands({}).empty()) {
        // VERB appears without brackets only when the app requires at least one subcommand.
        usage += app.get_require_subcommand_min() > 0 ? " VERB" : " [VERB]";
    }
    return usage;
}

void AddCommands(const CLI::App& app, const std::string& prefix, platform::ManPage& page) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        // Verbs with an empty group are hidden, just like hidden options.
        if (sub->get_group().empty()) {
            continue;
        }
        platform::ManCommand command;
        command.name = prefix + sub->get_name();
        command.usage = Usage(*sub);
        command.summary = sub->get_description();
        command.options = Options(*sub);
        if (!sub->get_footer().empty()) {
            command.notes.push_back(sub->get_footer());
        }
        // hasVerbs is set only when the verb has sub-verbs and requires one of them.
        command.hasVerbs =
            !sub->get_subcommands({}).empty() && sub->get_require_subcommand_min() > 0;
        page.commands.push_back(std::move(command));
        // Recurses with the parent's name plus a space as prefix, so a sub-verb is listed as
        // "parent child"; the name is read back from page.commands because command was moved.
        AddCommands(*sub, page.commands.back().name + " ", page);
    }
}

} // namespace

platform::ManPage DescribeCli(const CLI::App& app) {
    platform::ManPage page;
    page.name = "portelle-cli";
    page.summary = "find and manage networked serial servers and gateways from the command line";
    page.version = PORTELLE_VERSION;
    page.synopsis = {"VERB [OPTIONS]", "--help", "--version"};
    page.description = {
        "portelle-cli is the management utility portelle(1) without windows, for scripts: it "
        "searches the local network for devices, reads and writes their settings, logs in, "
        "restarts and locates them. Every verb that prints takes --format table or json.",
        "Passwords are never taken from the command line, where every user could read them: they "
        "come from the PORTELLE_PASSWORD environment variable or from the file named by "
        "--password-file.",
        "Long work shows its progress on the standard error when that is a terminal, never on "
        "the standard output. Ctrl-C and SIGTERM stop a command within a second; what was done is "
        "reported and borrowed addresses are returned."};
    page.options = Options(app);
    AddCommands(app, "", page);
    // These are the statuses a verb itself returns; exitStatuses below adds 130 and 143, the usual
    // 128 plus signal number for SIGINT and SIGTERM.
    page.commandStatuses = {{0, "success"}, {1, "a device refused or failed"}, {2, "bad input"}};
    page.sections = {
        {"Environment",
         {"PORTELLE_PASSWORD: the password for the verbs that log in.",
          "XDG_CONFIG_HOME: the per-user settings live in its Tavo folder (default "
          "~/.config/Tavo)."}},
        {"Privileges",
         {"Everything works as an ordinary user except a few steps that the kernel reserves for "
          "the network administrator: a receive buffer larger than net.core.rmem_max (useful "
          "with hundreds of devices answering at once), borrowing an address in a device's "
          "subnet (reach), ARP probes, and raw ICMP where the system allows no unprivileged "
          "ICMP socket (net.ipv4.ping_group_range).",
          "These steps are done by the small helper portelle-netpriv, which alone holds "
          "CAP_NET_ADMIN and CAP_NET_RAW, accepts only those few requests, and returns every "
          "address it borrowed when the program ends. The package grants the helper its "
          "capabilities; when they are missing, each affected step names the capability and the "
          "command that grants it, for example: sudo setcap cap_net_admin,cap_net_raw=ep "
          "/usr/libexec/portelle/portelle-netpriv"}}};
    page.exitStatuses = {{0, "success"},
                         {1, "the operation failed: a device refused, did not answer or an "
                             "address was unreachable (the reason on the standard error)"},
                         {2, "bad input: an unknown verb or option, or a value out of range"},
                         {130, "stopped by Ctrl-C (SIGINT)"},
                         {143, "stopped by SIGTERM"}};
    page.seeAlso = {"portelle(1)", "netloom(1)"};
    return page;
}

} // namespace cli
