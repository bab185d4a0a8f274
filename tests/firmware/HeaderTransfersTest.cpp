// The QS transfers against a scripted device on a clock of the test's own: the headers byte for
// byte, the 512-byte blocks and their acknowledgements, the erase wait without a limit, the
// completion rounds ("S001" then "S002") and the hand-over when the device closes after the
// header.

#include "firmware/HeaderTransfers.h"
#include "config/ScriptedDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace firmware;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ScriptedDevice;

// NullProgress records every status, the last position and the number of Close calls. PollCancel
// returns the cancel flag, so a test can make a transfer see Cancel; the other callbacks do
// nothing.
class NullProgress final : public ProgressIndicator {
public:
    // Statuses are kept in call order, so the size-header test can read the plain erase-wait
    // status at index 0 and the one carrying the seconds count at index 3.
    std::vector<std::string> statuses;
    std::uint64_t position = 0;
    int closed = 0;
    // Once set, the flag stays set for every later PollCancel in the same test, because
    // ClearCancel does nothing.
    bool cancel = false;
    void Open() override {}
    void SetRange(std::uint64_t) override {}
    void SetCaption(const std::string&) override {}
    void SetStatus(const std::string& s) override { statuses.push_back(s); }
    void SetPosition(std::uint64_t p) override { position = p; }
    bool PollCancel() override { return cancel; }
    void ClearCancel() override {}
    void Close() override { ++closed; }
};

class HeaderTransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent test processes from sharing one file;
        // TearDown removes it.
        path_ = std::filesystem::temp_directory_path() /
                ("portelle-qs-" + std::to_string(::getpid()) + ".bin");
        image_.resize(1000);
        for (std::size_t i = 0; i < image_.size(); ++i) {
            // Byte i is i*7 truncated to 8 bits, so byte 37 is 259 mod 256 = 3. A shifted or
            // dropped byte therefore changes the sent stream the tests compare.
            image_[i] = static_cast<std::uint8_t>(i * 7);
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any transfer opens the path.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()),
                   static_cast<std::streamsize>(image_.size()));
        device_.modelName = "QS7116";
        device_.ipAddress = platform::MakeIpv4(10, 77, 16, 9);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Each ScriptedDevice gets its own connection, using the fixture's prompt and default timing;
    // the returned connection must outlive the transfer that uses it.
    std::unique_ptr<config::ConfigConnection> Connect(ScriptedDevice& device) {
        auto connection = std::make_unique<config::ConfigConnection>(
            prompt_, config::ConnectionTiming{}, device.Stream());
        // EXPECT is used because ASSERT cannot be used in a helper that returns a value; a failed
        // connect still returns the connection object.
        EXPECT_TRUE(connection->Connect(device_.ipAddress, kSizeHeaderPort));
        return connection;
    }

    std::filesystem::path path_;
    Bytes image_;
    TransferDevice device_;
    res::ScriptedPrompt prompt_;
    NullProgress progress_;
};

TEST_F(HeaderTransfersTest, Headers) {
    // The size header is the size's little-endian bytes with trailing zero bytes dropped: 1000 =
    // 0x03E8 gives E8 03, 0 gives nothing, 0x12 gives one byte and 0x01000000 gives four.
    EXPECT_EQ(SizeHeader(1000), (Bytes{0xE8, 0x03}));
    EXPECT_EQ(SizeHeader(0), Bytes{});
    EXPECT_EQ(SizeHeader(0x12), Bytes{0x12});
    EXPECT_EQ(SizeHeader(0x01000000), (Bytes{0, 0, 0, 1}));
    // The Normal credential header is 32 text bytes followed by the size as four little-endian
    // bytes (E8 03 00 00).
    const Bytes normal = CredentialHeader(1000, CredentialVariant::Normal, false);
    ASSERT_EQ(normal.size(), 36u);
    EXPECT_EQ(std::string(normal.begin(), normal.begin() + 32), "vlpm8190vtkrmq38hnezwdtbl 379539");
    EXPECT_EQ(Bytes(normal.begin() + 32, normal.end()), (Bytes{0xE8, 0x03, 0, 0}));
    const Bytes kernel = CredentialHeader(1000, CredentialVariant::Special, true);
    ASSERT_EQ(kernel.size(), 40u);
    EXPECT_EQ(Bytes(kernel.begin() + 36, kernel.end()), (Bytes{'l', 0, 0, 0}));
    EXPECT_EQ(CredentialHeader(1, CredentialVariant::Special, false)[36], 'r');
}

// 1000 bytes: header E8 03, the erase wait (here 7 s), then blocks of 512 and 488.
TEST_F(HeaderTransfersTest, SizeHeaderWaitsForTheEraseThenSendsBlocks) {
    ScriptedDevice device;
    // The file needs three replies: the erase reply at 7000 ms, then one reply for each block (512
    // and 488 bytes).
    device.SendAt(7000, {'a'});
    device.SendAt(7001, {'a'});
    device.SendAt(7002, {'a', 'c', 'k'});
    auto connection = Connect(device);
    EXPECT_EQ(SizeHeaderTransfer(*connection, device_, path_, progress_), 1);
    Bytes expected{0xE8, 0x03};
    expected.insert(expected.end(), image_.begin(), image_.end());
    // The device receives exactly the two header bytes and then the file's 1000 bytes, with
    // nothing added between the blocks.
    EXPECT_EQ(device.sent, expected);
    EXPECT_EQ(progress_.position, 1000u);
    EXPECT_EQ(progress_.closed, 1);
    // The seconds waited follow the status.
    EXPECT_EQ(progress_.statuses.at(0), "Erase flash, please waiting......");
    EXPECT_EQ(progress_.statuses.at(3), "Erase flash, please waiting......      3");

    // A block answered with anything but 'a' fails; so does Cancel during the erase wait.
    ScriptedDevice refusing;
    // The 'a' at 10 ms ends the erase wait, and the 'n' answers the first block.
    refusing.SendAt(10, {'a'});
    refusing.SendAt(20, {'n'});
    auto second = Connect(refusing);
    EXPECT_EQ(SizeHeaderTransfer(*second, device_, path_, progress_), 0);
    ScriptedDevice silent;
    auto third = Connect(silent);
    // The silent device never ends the erase wait, and that wait has no limit, so only PollCancel
    // lets this call return.
    progress_.cancel = true;
    EXPECT_EQ(SizeHeaderTransfer(*third, device_, path_, progress_), 0);
}

TEST_F(HeaderTransfersTest, CredentialHeaderCompletionRounds) {
    struct Case {
        // Times are in milliseconds after 1002, the tick of the last block's reply.
        std::vector<std::pair<platform::Tick, std::string>> after; // after the last block
        int result;
        const char* what;
    };
    // Each round allows 300 s. S001 starts a new round instead of using one up, so S002 at 299 s
    // after S001 still succeeds, while 301 s of silence fails.
    const Case cases[] = {
        {{{100'000, "S001"}, {200'000, "S002"}}, 1, "erased, then done"},
        // S001 does not count as a round: five more silent minutes are allowed after it.
        {{{10'000, "S001"}, {10'000 + 299'000, "S002"}}, 1, "done within five rounds after S001"},
        {{{301'000, "S002"}}, 0, "five silent minutes"},
        {{{5'000, "what"}}, 0, "other data"},
    };
    for (const Case& c : cases) {
        ScriptedDevice device;
        // There are three replies, the last at 1002 ms, matching the header and two-block sequence
        // of the size-header test.
        device.SendAt(1000, {'a'});
        device.SendAt(1001, {'a'});
        device.SendAt(1002, {'a'});
        for (const auto& [at, text] : c.after) {
            device.SendAt(1002 + at, Bytes(text.begin(), text.end()));
        }
        auto connection = Connect(device);
        const CredentialOutcome outcome = CredentialHeaderTransfer(
            *connection, device_, path_, CredentialVariant::Normal, false, progress_);
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_FALSE(outcome.handToExternal) << c.what;
        // A 36-byte header plus the whole file is sent in every case, so the completion rounds
        // decide only the result, after all the data has gone.
        EXPECT_EQ(device.sent.size(), 36u + 1000u) << c.what;
    }
}

TEST_F(HeaderTransfersTest, CredentialHeaderClosedAfterTheHeader) {
    for (const auto variant : {CredentialVariant::Normal, CredentialVariant::Special}) {
        ScriptedDevice device;
        // The device closes at 500 ms without sending any reply, so the connection ends right
        // after the header.
        device.CloseAt(500);
        auto connection = Connect(device);
        const CredentialOutcome outcome =
            CredentialHeaderTransfer(*connection, device_, path_, variant, true, progress_);
        const bool normal = variant == CredentialVariant::Normal;
        // For Normal, the close counts as success and hands the transfer to an external program.
        // For Special, it fails after all 40 header bytes have been sent.
        EXPECT_EQ(outcome.result, normal ? 1 : 0);
        EXPECT_EQ(outcome.handToExternal, normal);
        EXPECT_EQ(device.sent.size(), normal ? 36u : 40u);
    }
    // No answer within 300 seconds fails.
    ScriptedDevice silent;
    auto connection = Connect(silent);
    EXPECT_EQ(CredentialHeaderTransfer(*connection, device_, path_, CredentialVariant::Normal,
                                       false, progress_)
                  .result,
              0);
    // These bounds, read from the scripted clock, show the silent wait gives up after 300 s and
    // within 2 s of that point.
    EXPECT_GE(silent.clock.Now(), 300'000);
    EXPECT_LT(silent.clock.Now(), 302'000);
}

} // namespace
