/*
 * Checks the roff text that RoffEscape and WriteManPage produce and the way AnswerInfoOption
 * handles information arguments. Sample builds one ManPage, with options, a command with its own
 * option and statuses, exit statuses and a see-also entry, and the last two tests use it.
 */
#include "platform/ManPage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ManPage, RoffEscaping) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"--format json", "\\-\\-format json"},
        {"a\\b", "a\\eb"},
        {".starts a request", "\\&.starts a request"},
        {"'also one", "\\&'also one"},
        {"line\n.next", "line\n\\&.next"},
        {"mid.dle", "mid.dle"},
    };
    // RoffEscape writes each '-' as "\-" and each '\' as "\e", and puts "\&" before a '.' or '\''
    // only at the start of a line, where roff would take it as a request; a dot inside a line
    // stays as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::RoffEscape(c.in), c.out) << c.in;
    }
}

platform::ManPage Sample() {
    platform::ManPage page;
    page.name = "tool";
    page.summary = "does things";
    page.version = "1.2";
    page.synopsis = {"[OPTIONS]"};
    page.description = {"First.", "Second."};
    page.options = {{"-h, --help", "", "help", {}}, {"--mode", "MODE", "the mode", {"a", "b"}}};
    page.commands = {{"run", "[OPTIONS]", "run it", {{"--fast", "", "quickly", {}}}, {}, false}};
    page.commandStatuses = {{0, "success"}, {2, "bad input"}};
    page.exitStatuses = {{0, "success"}, {2, "bad input"}};
    page.seeAlso = {"other(1)"};
    return page;
}

TEST(ManPage, SectionsInOrder) {
    std::ostringstream out;
    platform::WriteManPage(Sample(), out);
    const std::string text = out.str();
    // .TH carries the name in upper case, an empty date, and "name version" as the footer.
    const char* marks[] = {".TH TOOL 1 \"\" \"tool 1.2\"",
                           ".SH NAME\ntool \\- does things",
                           ".SH SYNOPSIS",
                           ".SH DESCRIPTION\nFirst.\n.PP\nSecond.",
                           ".SH OPTIONS",
                           "\\fB\\-\\-mode\\fR \\fIMODE\\fR\nthe mode",
                           ".SH COMMANDS",
                           ".SS \"run\"",
                           "Exit status: 0 success; 2 bad input;",
                           ".SH \"EXIT STATUS\"",
                           ".SH \"SEE ALSO\"\n.BR other (1)"};
    std::size_t at = 0;
    for (const char* mark : marks) {
        const auto found = text.find(mark, at);
        // Each mark is searched for from where the previous one was found, so a missing mark or
        // one out of order fails here.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << mark << "\n" << text;
        // at takes the position where the mark starts, not where it ends.
        at = found;
    }
}

TEST(ManPage, InfoOptionsAnswerWithoutStarting) {
    const struct {
        const char* argument;
        bool answered;
        const char* starts;
    } cases[] = {
        {"--version", true, "Tool V1.2\n"},
        {"--help", true, "usage: tool [OPTIONS]\n"},
        {"-h", true, "usage: tool [OPTIONS]\n"},
        {"--man", true, ".\\\""},
        {"--scan", false, ""},
        {"192.168.1.1", false, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        const auto status = platform::AnswerInfoOption(c.argument, Sample(), "Tool V1.2", out);
        EXPECT_EQ(status.has_value(), c.answered) << c.argument;
        // rfind with position 0 tests for a prefix; for the unanswered arguments the prefix is
        // empty, so this line passes whatever the output is.
        EXPECT_EQ(out.str().rfind(c.starts, 0), 0u) << c.argument << ": " << out.str();
        if (status) {
            // Every answered argument returns exit status 0.
            EXPECT_EQ(*status, 0);
        }
    }
}

} // namespace
