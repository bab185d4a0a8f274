// portelle-cli on bad input: every case ends with a clear message and its exit status, never a
// crash, a hang or a silent success. The verbs run in-process (so the sanitizer build checks
// them) with a throwaway HOME and XDG folders. No case sends to the network: each either fails
// before anything is sent, or searches by IP with nothing selected, bound to loopback.

#include "cli/Command.h"
#include "support/CliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives the run a fresh folder from mkdtemp and points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME
// inside it, so any per-user files the CLI reads or writes land there. The destructor removes the
// whole tree and ignores errors through the error_code overload.
class TempHome {
public:
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "cli_bad_input.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the writable data() buffer.
        path_ = ::mkdtemp(pattern.data());
        ::setenv("HOME", path_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

using Outcome = testsupport::CliOutcome;

Outcome RunCli(std::vector<std::string> args) {
    return testsupport::RunCliWith(std::move(args));
}

// Binary mode, so bytes go out exactly as given. The temporary stream closes at the end of its
// statement, before chmod sets the mode. The mode is 0600 unless a case needs another.
void Write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

// A per-user settings file that searches by IP with nothing selected: nothing is sent.
std::string QuietStore(const std::string& ipDialog) {
    // The fixed [Settings] and [SEARCHBYBROADCAST] lines come first. The caller's text follows
    // [SEARCHBYIPDLG] as it is, and it may add further sections, as counts.ini does.
    return "[Settings]\nSEARCHTYPE=2\n[SEARCHBYBROADCAST]\nBROADCASTADDRESS=16777343\n"
           "[SEARCHBYIPDLG]\n" +
           ipDialog;
}

// Appended to searches that use stored settings: loopback bind, port 0, remote port 9 and --wait
// 0.
const std::vector<std::string> kQuietSearch = {"--bind",        "127.0.0.1", "--port", "0",
                                               "--remote-port", "9",         "--wait", "0"};

// All files are written first, then every case runs against them in one process under the same
// home.
TEST(CliBadInput, EveryCaseHasItsMessageAndStatus) {
    TempHome home;
    const fs::path dir = home.Path();
    fs::create_directories(dir / "folder");
    Write(dir / "empty.adm", "");
    // The length is given because the bytes include a NUL, where a plain C string would end.
    Write(dir / "random.adm", std::string("\x7f\x45LF\x02\x01\x01\0\xff\xfe[=]\n\x90=", 17));
    Write(dir / "other.adm", "[Options]\nShowTips=1\n");
    // 4294967297 is 2^32 + 1, so cut to 32 bits it would read as 1, which is inside 0..16. The
    // expected message shows that the full value is refused.
    Write(dir / "wrap.adm", "[Information]\nModel=QS7616\nPorts=4294967297\n");
    // 256 is one above the largest byte value, 255.
    Write(dir / "type.adm", "[Information]\nModel=SD1101\nPorts=1\n[COM1Setting]\nType=256\n");
    Write(dir / "ports.adm", "[Information]\nModel=SD1101\nPorts=2\n[COM1Setting]\nType=1\n");
    fs::resize_file(dir / "empty.adm", 0);
    Write(dir / "huge.adm", "");
    // 200u << 20 is 209,715,200 bytes, far past the 1 MiB limit that the message names.
    fs::resize_file(dir / "huge.adm", 200u << 20); // sparse: costs no disk
    Write(dir / "text.json", "this is not JSON");
    // This is valid JSON, but it is an array and not an object.
    Write(dir / "array.json", "[1, 2]");
    // 4294967296 is 2^32, which is 0 when cut to 32 bits. The first element must still be refused
    // as outside 0..255.
    Write(dir / "chars.json", R"({"snChars": [4294967296, 0]})");
    // 2^32 is one past the largest 32-bit value, 4294967295.
    Write(dir / "baud.json", R"({"baudRate": 4294967296})");
    // 100,000 opening brackets then 100,000 closing ones. Nesting this deep must end in the object
    // message, not a crash.
    Write(dir / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
    // 2u << 20 is 2,097,152 characters, plus the wrapping, which is above 1 MiB.
    Write(dir / "big.json", "{\"aliasName\": \"" + std::string(2u << 20, 'x') + "\"}");
    // 25 characters. The environment case uses 21, and both are expected to be too long.
    Write(dir / "long.pw", std::string(25, 'p') + "\n");
    // 0644 lets group and others read the file. That case expects a warning line before the error,
    // so its lines value is 2.
    Write(dir / "shared.pw", std::string(25, 'p') + "\n", 0644);
    // One range whose ends are equal: the stored form of the typed range that is refused below.
    Write(dir / "equal.ini", QuietStore("IPCOUNTS=1\nIPADDRESS_1=10.77.16.5~10.77.16.5\n"
                                        "IPADDRESSSTATE_1=1\n"));
    // Counts of 2147483647, the largest int, with one entry each. The run must still finish within
    // the time bound.
    Write(dir / "counts.ini", QuietStore("IPCOUNTS=2147483647\nIPADDRESS_1=10.0.0.1\n"
                                         "[SEARCHBYMAC]\nMACCOUNTS=2147483647\n"
                                         "SEARCHMACADDRESS_1=02:00:00:00:00:01\n"));

    // Ends with --from, so each case appends only the file.
    const std::vector<std::string> portSet = {"port", "set",     "--ip",   "127.0.0.1", "--port",
                                              "1",    "--model", "QS7616", "--from"};
    const std::vector<std::string> portGet = {"port",   "get", "--ip",    "127.0.0.1",
                                              "--port", "1",   "--model", "QS7616"};
    const auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::string d = dir.string();

    // status is the expected exit status. lines is compared to the number of newlines in stderr,
    // and only when status is 2.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message; // a fragment of stderr
        std::map<std::string, std::string> environment{};
        int lines = 1; // of stderr, when the status is 2
    };
    // Status 2 is for usage and bad-input errors, 1 for files that adm show or search --settings
    // cannot use, and 0 for stored settings that still run.
    const std::vector<Case> cases = {
        // port set --from: whatever the file is, a message and status 2.
        {"--from a folder", with(portSet, {d + "/folder"}), 2,
         "--from " + d + "/folder: is a folder, not a file"},
        {"--from a missing file", with(portSet, {d + "/absent.json"}), 2, "no such file"},
        {"port get without --model",
         {"port", "get", "--ip", "127.0.0.1", "--port", "1"},
         2,
         "--model is required for one device"},
        {"port set over devices, bad list",
         {"port", "set", "--ip", "127.0.0.1,10.0.0.256", "--port", "1", "--from", d + "/text.json"},
         2,
         "not a comma-separated list"},
        {"port set over devices, --from text",
         {"port", "set", "--ip", "127.0.0.1,127.0.0.2", "--port", "1", "--from", d + "/text.json"},
         2,
         "not valid JSON"},
        {"port set --all-ports, --from an array",
         {"port", "set", "--ip", "127.0.0.1", "--port", "1", "--all-ports", "--from",
          d + "/array.json"},
         2,
         "must be a JSON object"},
        {"--from a device", with(portSet, {"/dev/zero"}), 2, "not a regular file"},
        {"--from text", with(portSet, {d + "/text.json"}), 2, "not valid JSON"},
        {"--from an array", with(portSet, {d + "/array.json"}), 2, "must be a JSON object"},
        {"--from deep nesting", with(portSet, {d + "/deep.json"}), 2, "must be a JSON object"},
        {"--from too large", with(portSet, {d + "/big.json"}), 2, "larger than 1 MiB, refused"},
        {"JSON byte wrapping", with(portSet, {d + "/chars.json"}), 2,
         "\"snChars\" must be two numbers from 0 to 255"},
        {"JSON 32 bits wrapping", with(portSet, {d + "/baud.json"}), 2,
         "\"baudRate\" must be a number from 0 to 4294967295"},

        // Passwords never on the command line.
        {"--password is gone", with(portGet, {"--password", "secret"}), 2,
         "not expected: secret --password"},
        {"--password-file missing", with(portGet, {"--password-file", d + "/absent.pw"}), 2,
         "--password-file " + d + "/absent.pw: no such file"},
        {"--password-file a folder", with(portGet, {"--password-file", d + "/folder"}), 2,
         "is a folder, not a file"},
        {"--password-file too long", with(portGet, {"--password-file", d + "/long.pw"}), 2,
         "The characters of password is too long!"},
        {"--password-file readable by others",
         with(portGet, {"--password-file", d + "/shared.pw"}),
         2,
         "may be read by other users",
         {},
         2},
        {"PORTELLE_PASSWORD too long",
         portGet,
         2,
         "The characters of password is too long!",
         {{"PORTELLE_PASSWORD", std::string(21, 'e')}}},

        // adm show: what is no settings file is an error naming the file.
        {"adm empty file",
         {"adm", "show", d + "/empty.adm"},
         1,
         d + "/empty.adm: not a settings file: no [Information] section"},
        {"adm random bytes", {"adm", "show", d + "/random.adm"}, 1, "no [Information] section"},
        {"adm other sections", {"adm", "show", d + "/other.adm"}, 1, "no [Information] section"},
        {"adm missing port section",
         {"adm", "show", d + "/ports.adm"},
         1,
         "no [COM2Setting] section"},
        {"adm folder", {"adm", "show", d + "/folder"}, 1, "is a folder, not a file"},
        {"adm /dev/zero", {"adm", "show", "/dev/zero"}, 1, "/dev/zero: not a regular file"},
        {"adm 200 MB", {"adm", "show", d + "/huge.adm"}, 1, "larger than 1 MiB, refused"},
        {"adm missing", {"adm", "show", d + "/absent.adm"}, 1, "no such file"},
        {"adm Ports wrapping to 1",
         {"adm", "show", d + "/wrap.adm"},
         1,
         "[Information] Ports=4294967297 is out of range 0..16"},
        {"adm byte field",
         {"adm", "show", d + "/type.adm"},
         1,
         "[COM1Setting] Type=256 is out of range 0..255"},

        // search --settings: a file the user named must be readable.
        {"--settings missing",
         {"search", "--settings", d + "/absent.ini"},
         1,
         "--settings " + d + "/absent.ini: no such file"},
        {"--settings a folder",
         {"search", "--settings", d + "/folder"},
         1,
         "is a folder, not a file"},

        // Usage errors: one line naming the option, status 2.
        {"port out of range",
         {"port", "get", "--ip", "1.2.3.4", "--port", "99", "--model", "X"},
         2,
         "--port: Value 99 not in range 1 to 16"},
        {"option twice",
         {"port", "get", "--ip", "1.2.3.4", "--port", "1", "--port", "2", "--model", "X"},
         2,
         "--port"},
        {"required option missing",
         {"port", "get", "--ip", "1.2.3.4", "--port", "1"},
         2,
         "--model is required"},
        {"hidden option out of range", with(portGet, {"--tcp-port", "0"}), 2,
         "--tcp-port: Value 0 not in range 1 to 65535"},
        {"hidden search option",
         {"search", "--remote-port", "70000"},
         2,
         "--remote-port: Value 70000 not in range 1 to 65535"},
        {"pairup with one device",
         {"pairup", "--ip", "10.77.16.5"},
         2,
         "--ip must name exactly two IPv4 addresses"},
        {"pairup with three devices",
         {"pairup", "--ip", "10.77.16.5,10.77.16.6,10.77.16.7"},
         2,
         "--ip must name exactly two IPv4 addresses"},
        {"pairup with one device twice",
         {"pairup", "--ip", "10.77.16.5,10.77.16.5"},
         2,
         "--ip names the same device twice"},
        {"pairup domain out of range",
         {"pairup", "--ip", "10.77.16.5,10.77.16.6", "--domain", "4"},
         2,
         "--domain: Value 4 not in range 0 to 3"},
        {"no verb", {}, 2, "A subcommand is required"},
        {"unknown verb", {"frobnicate", "--ip", "1.2.3.4"}, 2, "unknown verb frobnicate"},
        {"search --bind",
         {"search", "--bind", "localhost"},
         2,
         "--bind is not a dotted IPv4 address"},
        {"rate beyond 32 bits",
         with({"search", "--ip", "127.0.0.1", "--rate", "99999999999"}, kQuietSearch), 2,
         "Enter an integer between 10 and 1000."},

        // One rule for typed and stored entries.
        {"typed range with equal ends",
         {"search", "--ip", "10.77.16.5~10.77.16.5"},
         2,
         "The IP Address is invalid."},
        {"stored range with equal ends",
         with({"search", "--settings", d + "/equal.ini"}, kQuietSearch), 0,
         "Internal data for previous settings are corrupted"},

        // A count far beyond the stored entries loads at once.
        {"IPCOUNTS and MACCOUNTS beyond the entries",
         with({"search", "--settings", d + "/counts.ini"}, kQuietSearch), 0, ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("PORTELLE_PASSWORD", "", 1); // never a prompt, even on a terminal
        // Set after the reset above, so a case's own PORTELLE_PASSWORD replaces the reset value.
        for (const auto& [name, value] : c.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Time is measured around the in-process run, and the bound below is checked once the run
        // returns.
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = RunCli(c.args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // A fragment match. An empty fragment, as in the last case, is found at position 0, which
        // leaves status, time and output to check.
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_LT(took, std::chrono::seconds(5)) << "no hang";
        if (c.status != 0) {
            EXPECT_EQ(outcome.out, "") << "a failure prints no result";
        }
        if (c.status == 2) {
            // Usage and bad-input errors are one line (a warning may come before).
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), c.lines)
                << outcome.err;
        }
    }
    ::unsetenv("PORTELLE_PASSWORD");
}

} // namespace
