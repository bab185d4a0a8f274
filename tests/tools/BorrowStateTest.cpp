/*
 * Checks the borrowed-address record: entries turned into text and back, rejection of damaged
 * lines, the file's add, read, remove and orphan search, its permissions, and its default
 * location. Orphan detection is exercised with three owners: this process, a child that has
 * already been reaped, and this pid paired with a wrong start time.
 */
#include "tools/BorrowState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {
namespace {

using platform::MakeIpv4;

class BorrowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name make the folder unique, so concurrent test runs and separate
        // tests never share a file.
        folder_ = std::filesystem::temp_directory_path() /
                  ("borrow-state-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers from an earlier run that stopped before TearDown.
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_F(BorrowStateTest, EntriesSurviveFormatAndParse) {
    const std::vector<BorrowEntry> entries{
        {3, "veth-pc", MakeIpv4(10, 78, 254, 254), 16, 4242, 123456789ull},
        {12, "enp0s31f6", MakeIpv4(192, 168, 1, 253), 24, 1, 0}};
    // The fields are interface index, name, address, prefix length, owner pid and owner start
    // time; a start time of 0 must survive the round trip too.
    EXPECT_EQ(ParseBorrowEntries(FormatBorrowEntries(entries)), entries);
}

TEST_F(BorrowStateTest, DamagedLinesAreSkipped) {
    const auto entries = ParseBorrowEntries("3 veth-pc 10.78.254.254 16 4242 77\n"
                                            "3 veth-pc 10.78.254.300 16 4242 77\n" // bad address
                                            "3 veth-pc 10.78.254.253 33 4242 77\n" // bad prefix
                                            "0 veth-pc 10.78.254.252 16 4242 77\n" // bad index
                                            "3 veth-pc 10.78.254.251 16 4242\n"    // short
                                            "3 veth-pc 10.78.254.250 16 4242 77 x\n"
                                            "3 veth-pc 10.78.254.249 16 -5 77\n"  // bad owner
                                            "3 veth-pc 10.78.254.248 16 4242 7"); // no newline
    // Only the first and the last line remain: a trailing extra field counts as damage, and a last
    // line without a newline is still read.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, MakeIpv4(10, 78, 254, 254));
    EXPECT_EQ(entries[1].address, MakeIpv4(10, 78, 254, 248));
}

TEST_F(BorrowStateTest, FileRoundTripAndOrphans) {
    BorrowStateFile file(folder_ / "portelle" / "borrowed-addresses");
    const pid_t self = ::getpid();
    const std::uint64_t start = ProcessStartTime(self);
    // The orphan checks below need a real start time for this process.
    ASSERT_NE(start, 0u);

    // A process that has ended.
    const pid_t child = ::fork();
    // The child exits at once and waitpid reaps it, so its pid names no live process by the time
    // Orphans runs.
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);

    const BorrowEntry mine{3, "veth-pc", MakeIpv4(10, 78, 254, 254), 16, self, start};
    const BorrowEntry ended{3, "veth-pc", MakeIpv4(10, 78, 254, 253), 16, child, 55};
    // Same pid as ours but another start time: a recycled pid is no owner.
    const BorrowEntry recycled{4, "eth1", MakeIpv4(10, 79, 254, 254), 16, self, start + 1};
    ASSERT_TRUE(file.Add(mine));
    ASSERT_TRUE(file.Add(ended));
    ASSERT_TRUE(file.Add(recycled));
    EXPECT_EQ(file.Read(), (std::vector<BorrowEntry>{mine, ended, recycled}));
    EXPECT_EQ(std::filesystem::status(file.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // mine is not an orphan because both its pid and its start time match a live process.
    EXPECT_EQ(file.Orphans(), (std::vector<BorrowEntry>{ended, recycled}));
    ASSERT_TRUE(file.Remove(3, ended.address));
    EXPECT_EQ(file.Read(), (std::vector<BorrowEntry>{mine, recycled}));
    // Only the entry for this address on this interface goes.
    ASSERT_TRUE(file.Remove(4, mine.address));
    // Remove still returns success when no entry matches.
    EXPECT_EQ(file.Read().size(), 2u);
}

TEST_F(BorrowStateTest, DefaultFileFollowsTheRuntimeFolder) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copies the value, since setenv may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    EXPECT_EQ(DefaultBorrowStateFile(), folder_ / "portelle" / "borrowed-addresses");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1); // not absolute: ignored
    // Only checks that the relative folder is not used; where the file goes instead is not pinned.
    EXPECT_NE(DefaultBorrowStateFile().parent_path().parent_path(), "relative/dir");
    if (old != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace
} // namespace tools
