/*
 * Checks the order in which cli::ReadPassword picks its source: a password file named in the flags
 * wins over the environment value, which wins over a prompt on a terminal, and with none of these
 * the result is an empty password rather than a failure. A file that others may read still gives
 * its password but adds a warning on err.
 */
#include "cli/Password.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The sources in their order: the file, the environment, a prompt on a terminal, else empty.
TEST(ReadPassword, SourcesInTheirOrder) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable std::string buffer;
    // its result is taken as the directory path.
    std::string pattern = (fs::temp_directory_path() / "password_test.XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    const fs::path file = dir / "pw";
    // The file has a CR LF first line and a second line, and the cases expect "from-file", so only
    // the first line is read and its trailing CR is dropped.
    std::ofstream(file) << "from-file\r\nsecond line\n";
    ::chmod(file.c_str(), 0600);

    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::optional<std::string> environment;
        bool terminal;
        std::string typed;
        std::string password;
        std::string err;
    };
    // An empty environment value is kept as the password (no prompt), unlike an unset one; on a
    // terminal "Password: " and a newline go to err and "typed\r\n" comes back as "typed".
    const Case cases[] = {
        {"file first", file.string(), "from-env", true, "typed\n", "from-file", ""},
        {"environment next", std::nullopt, "from-env", true, "typed\n", "from-env", ""},
        {"empty environment is a password", std::nullopt, "", true, "typed\n", "", ""},
        {"prompt on a terminal", std::nullopt, std::nullopt, true, "typed\r\n", "typed",
         "Password: \n"},
        {"nothing without a terminal", std::nullopt, std::nullopt, false, "typed\n", "", ""},
    };
    for (const Case& c : cases) {
        cli::PasswordFlags flags;
        flags.file = c.file;
        cli::PasswordContext context;
        context.environment = c.environment;
        context.terminal = c.terminal;
        std::istringstream in(c.typed);
        std::ostringstream err;
        const auto password = cli::ReadPassword(flags, context, in, err);
        // Every case, even the one without a terminal, yields an engaged optional; that case holds
        // "".
        ASSERT_TRUE(password) << c.what;
        EXPECT_EQ(*password, c.password) << c.what;
        EXPECT_EQ(err.str(), c.err) << c.what;
    }
    // A file others may read still works, with a warning.
    ::chmod(file.c_str(), 0644);
    std::istringstream in;
    std::ostringstream err;
    // The braced {file.string()} sets PasswordFlags::file, and {} gives a default context with no
    // environment and no terminal.
    const auto shared = cli::ReadPassword({file.string()}, {}, in, err);
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, "from-file");
    EXPECT_NE(err.str().find("may be read by other users"), std::string::npos) << err.str();
    fs::remove_all(dir);
}

} // namespace
