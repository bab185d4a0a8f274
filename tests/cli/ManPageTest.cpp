// The manual page and the bash completion are printed from the parser: every verb is in them,
// and the completion script completes verbs, options and option values in bash itself.

#include "cli/Command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string Dump(const char* flag) {
    std::string program = "portelle-cli";
    std::string argument = flag;
    char* argv[] = {program.data(), argument.data(), nullptr};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::RunCli(2, argv, out, err), 0);
    EXPECT_EQ(err.str(), "");
    return out.str();
}

TEST(CliManPage, EveryVerbHasItsSectionAndStatuses) {
    const std::string page = Dump("--man");
    EXPECT_EQ(page.find(".TH PORTELLE\\-CLI 1"), page.find(".TH"));
    for (const auto& verb : cli::Verbs()) {
        CLI::App app;
        const std::string name = verb->Add(app)->get_name();
        EXPECT_NE(page.find(".SS \"" + name + "\""), std::string::npos) << name;
    }
    // Nested verbs, their options and the choices the parser checks.
    EXPECT_NE(page.find(".SS \"port set\""), std::string::npos);
    EXPECT_NE(page.find("(one of: table, json)"), std::string::npos);
    EXPECT_NE(page.find(".SH \"EXIT STATUS\""), std::string::npos);
    EXPECT_NE(page.find("Exit status: 0 success; 1 a device refused or failed; 2 bad input;"),
              std::string::npos);
    // Options left out of --help are left out here too.
    EXPECT_EQ(page.find("remote\\-port"), std::string::npos);
}

// What bash offers for the words typed so far (the last one is being completed).
std::string Complete(const std::filesystem::path& script, const std::string& words) {
    const std::string command = "bash -c 'source \"" + script.string() + "\"; COMP_WORDS=(" +
                                words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                "_portelle_cli; echo \"${COMPREPLY[*]}\"'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(CliCompletion, CompletesVerbsOptionsAndValues) {
    const auto script = std::filesystem::temp_directory_path() /
                        ("portelle-cli-completion-" + std::to_string(::getpid()));
    std::ofstream(script) << Dump("--bash-completion");
    const struct {
        const char* words;
        const char* offered;
    } cases[] = {
        {"portelle-cli sea", "search"},
        {"portelle-cli port s", "set"},
        {"portelle-cli port get --i", "--ip"},
        {"portelle-cli search --format \"\"", "table json"},
        {"portelle-cli search --format j", "json"},
        {"portelle-cli --vers", "--version"},
        // The value of an option is not a verb: "port" after --ip does not enter the port verb.
        {"portelle-cli locate --ip port --se", "--seconds"},
        {"portelle-cli nosuchverb --fo", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Complete(script, c.words), c.offered) << c.words;
    }
    std::filesystem::remove(script);
}

} // namespace
