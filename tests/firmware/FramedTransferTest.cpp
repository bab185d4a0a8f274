// The framed transfer against a scripted device: the messages in order and byte for byte, and the
// evaluation of every reply (query, log-in, blocks, image check, commit) as tables of cases.

#include "firmware/FramedTransfer.h"
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace firmware;
using Bytes = std::vector<std::uint8_t>;

// Builds a reply with the 8-byte header the link parses: type (2 bytes), address (4) and length
// (2), all little-endian. The text follows with a closing zero when there is one, so Reply(5, 0,
// 0, "Model X") is 8 + 8 = 16 bytes.
Bytes Reply(std::uint16_t type, std::uint32_t address = 0, std::uint16_t length = 0,
            std::string text = {}) {
    Bytes out;
    platform::ByteWriter(out).Le16(type).Le32(address).Le16(length);
    out.insert(out.end(), text.begin(), text.end());
    if (!text.empty()) {
        out.push_back(0);
    }
    return out;
}

// Replies in order; "ack" answers a data frame with its own address and length.
class ScriptedLink final : public FramedLink {
public:
    struct Answer {
        // Silence makes Receive return no reply while still using up its place in the queue.
        enum Kind { Bytes_, Ack, Silence } kind = Bytes_;
        Bytes bytes;
    };
    std::deque<Answer> answers;
    std::vector<Bytes> sent;
    bool acknowledgeData = false; // every data frame is acknowledged

    bool Send(platform::ByteSpan bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    // When acknowledgeData is set and the last sent frame is a data frame (type 0), the reply is
    // type 2 with that frame's address (offset 2) and length (offset 6), and no queued answer is
    // used up. Otherwise the next queued answer is used, and an empty queue means no reply.
    std::optional<FramedReply> Receive() override {
        const Bytes& last = sent.back();
        if (acknowledgeData && platform::GetLe<2>(last, 0) == 0) {
            return ParseReply(Reply(2, platform::GetLe<4>(last, 2),
                                    static_cast<std::uint16_t>(platform::GetLe<2>(last, 6))));
        }
        if (answers.empty()) {
            return std::nullopt;
        }
        Answer a = answers.front();
        answers.pop_front();
        if (a.kind == Answer::Silence) {
            return std::nullopt;
        }
        return ParseReply(a.bytes);
    }
    // The type field of each sent frame, in order, so a test can compare the whole conversation at
    // once.
    std::vector<std::uint16_t> Types() const {
        std::vector<std::uint16_t> types;
        for (const Bytes& b : sent) {
            types.push_back(static_cast<std::uint16_t>(platform::GetLe<2>(b, 0)));
        }
        return types;
    }
};

class RecordingProgress final : public ProgressIndicator {
public:
    int opened = 0, closed = 0;
    std::vector<std::string> captions;
    std::uint64_t total = 0, position = 0;
    int cancelAfterPolls = -1;
    int polls = 0;
    void Open() override { ++opened; }
    void SetRange(std::uint64_t t) override { total = t; }
    void SetCaption(const std::string& c) override { captions.push_back(c); }
    void SetStatus(const std::string&) override {}
    void SetPosition(std::uint64_t p) override { position = p; }
    // -1 never cancels. With 4, polls 1 to 4 return false and the fifth returns true, and
    // ClearCancel restarts the count.
    bool PollCancel() override { return cancelAfterPolls >= 0 && ++polls > cancelAfterPolls; }
    void ClearCancel() override { polls = 0; }
    void Close() override { ++closed; }
};

class FramedTransferTest : public ::testing::Test {
protected:
    // One directory per process and test name, so tests that write the same file names never share
    // files. The device starts logged in as admin with password pw.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("portelle-framed-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        device_.modelName = "NX-5110";
        device_.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
        device_.userName = "admin";
        device_.password = "pw";
        device_.loggedIn = true;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }
    std::filesystem::path dir_;
    TransferDevice device_;
    RecordingProgress progress_;
};

// The image holds one data record of the 4 bytes 01 02 03 04 at 0x0010, followed by the end
// record. The device answers the query with 4 (log-in needed), the log-in with a model text that
// matches, the data frame with its own address and length, and the commit with "OK".
TEST_F(FramedTransferTest, TextVariantSendsQueryLoginBlocksAndTheRangeCommit) {
    const auto hex = Write("ap.hex", ":0400100001020304E2\n:00000001FF\n");
    ScriptedLink link;
    link.answers = {{ScriptedLink::Answer::Bytes_, Reply(4)},
                    {ScriptedLink::Answer::Bytes_, Reply(5, 0, 0, "Model NX-5110")},
                    {ScriptedLink::Answer::Bytes_, Reply(2, 0x10, 4)},
                    {ScriptedLink::Answer::Bytes_, Reply(1, 0, 0, "OK")}};
    // A successful transfer returns 8.
    EXPECT_EQ(RunFramedTransfer(link, device_, {hex}, Variant::Text, progress_, nullptr), 8);
    ASSERT_EQ(link.sent.size(), 4u);
    EXPECT_EQ(link.sent[0], (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
    // The log-in is type 4 with length 9: "admin pw" is 8 characters plus its zero.
    EXPECT_EQ(link.sent[1],
              (Bytes{4, 0, 0, 0, 0, 0, 9, 0, 'a', 'd', 'm', 'i', 'n', ' ', 'p', 'w', 0}));
    EXPECT_EQ(link.sent[2], (Bytes{0, 0, 0x10, 0, 0, 0, 4, 0, 1, 2, 3, 4, 10, 0}));
    // The commit (type 1) names the range written: address 0x10, length 4.
    EXPECT_EQ(link.sent[3], (Bytes{1, 0, 0x10, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(progress_.opened, 1);
    EXPECT_EQ(progress_.closed, 1);
    ASSERT_EQ(progress_.captions.size(), 1u);
    // One caption per image, naming the path and the device as model (address).
    EXPECT_EQ(progress_.captions[0], "Downloading " + hex.string() + " to NX-5110 (10.77.16.5)");
}

TEST_F(FramedTransferTest, QueryAndLoginReplies) {
    struct Case {
        std::vector<Bytes> replies;
        bool loggedIn;
        bool typeIt; // the authorization form: OK (true) or Cancel
        int result;
        std::size_t sent; // frames sent in all
        const char* what;
    };
    // The model text is compared case-sensitively, so "model NX-5110" gives -1 just like another
    // model. "Password INCORRECT" gives -3, and the other failures give 0.
    const Case cases[] = {
        {{Reply(5), Reply(1)}, false, false, 8, 2, "ready: no log-in at all"},
        {{Reply(3)}, true, false, 0, 2, "refused: the abort follows"},
        {{Reply(9)}, true, false, 0, 1, "anything else"},
        {{}, true, false, 0, 1, "no reply"},
        {{Reply(4)}, false, false, 0, 1, "log-in required, form cancelled"},
        {{Reply(4), Reply(5), Reply(1)}, false, true, 8, 3, "typed, empty text accepted"},
        {{Reply(4), Reply(5, 0, 0, "Password INCORRECT")}, true, false, -3, 2, "incorrect"},
        {{Reply(4), Reply(5, 0, 0, "Model QS7116")}, true, false, -1, 2, "another model"},
        {{Reply(4), Reply(5, 0, 0, "model NX-5110")}, true, false, -1, 2, "case-sensitive Model"},
        {{Reply(4), Reply(2)}, true, false, 0, 2, "log-in answered with another type"},
    };
    const auto hex = Write("empty.hex", ":00000001FF\n");
    for (const Case& c : cases) {
        ScriptedLink link;
        for (const Bytes& r : c.replies) {
            link.answers.push_back({ScriptedLink::Answer::Bytes_, r});
        }
        TransferDevice device = device_;
        device.loggedIn = c.loggedIn;
        int asked = 0;
        const AuthorizeDevice authorize = [&](TransferDevice& d) {
            ++asked;
            d.password = "typed";
            return c.typeIt;
        };
        EXPECT_EQ(RunFramedTransfer(link, device, {hex}, Variant::Text, progress_, authorize),
                  c.result)
            << c.what;
        EXPECT_EQ(link.sent.size(), c.sent) << c.what;
        // The authorization form is shown only when the device was not logged in and the query was
        // answered with 4.
        EXPECT_EQ(asked, (!c.loggedIn && c.replies.size() && c.replies[0][0] == 4) ? 1 : 0)
            << c.what;
        if (c.typeIt) {
            // "admin typed" is 11 characters plus the zero, so the log-in frame is the 8-byte
            // header and 12 bytes.
            EXPECT_EQ(link.sent[1].size(), 8u + 12u) << "admin typed";
        }
        // A query answered with 3 gets an abort, type 2 with an all-zero header, as the second and
        // last frame.
        if (c.result == 0 && c.sent == 2 && c.replies[0][0] == 3) {
            EXPECT_EQ(link.sent[1], (Bytes{2, 0, 0, 0, 0, 0, 0, 0})) << c.what;
        }
    }
}

// After the query is answered with 5, the commit reply decides the result. No reply, type 3, or an
// "Abort" text (-1) fail. An empty reply, type 2, or type 1 with no text or any other text all
// count as success, 8.
TEST_F(FramedTransferTest, CommitVerdicts) {
    struct Case {
        std::optional<Bytes> reply; // nothing: no reply in time
        int result;
    };
    const Case cases[] = {
        {std::nullopt, 0},           {Bytes{}, 8},  {Reply(2), 8}, {Reply(1, 0, 0, "Abort"), -1},
        {Reply(1, 0, 0, "Done"), 8}, {Reply(1), 8}, {Reply(3), 0},
    };
    const auto hex = Write("e.hex", ":00000001FF\n");
    for (const Case& c : cases) {
        ScriptedLink link;
        link.answers.push_back({ScriptedLink::Answer::Bytes_, Reply(5)});
        if (c.reply) {
            link.answers.push_back({ScriptedLink::Answer::Bytes_, *c.reply});
        } else {
            link.answers.push_back({ScriptedLink::Answer::Silence, {}});
        }
        EXPECT_EQ(RunFramedTransfer(link, device_, {hex}, Variant::Text, progress_, nullptr),
                  c.result);
    }
}

TEST_F(FramedTransferTest, BlockFailuresAndCancel) {
    std::string text;
    // Each record carries 16 bytes of 0x11 at offset i × 16. Its checksum is the two's complement
    // of the byte sum of count, both address bytes and data, as Intel HEX requires; 64 records
    // make 1024 bytes.
    for (int i = 0; i < 64; ++i) { // 1024 bytes: three blocks
        char line[64];
        const unsigned offset = static_cast<unsigned>(i * 16);
        unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
        std::string data;
        for (int b = 0; b < 16; ++b) {
            data += "11";
            sum += 0x11;
        }
        std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", offset, data.c_str(),
                      (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    text += ":00000001FF\n";
    const auto hex = Write("big.hex", text);
    {
        // The second block is acknowledged with a wrong address: the abort goes out, so that the
        // device drops the good block, then the commit with the range of the good block only, and
        // the transfer fails whatever the device answers.
        ScriptedLink link;
        // Blocks hold 496 bytes (0x1F0), so the second block starts at 0x1F0, and its
        // acknowledgement names 0x1F1 instead. The commit's length field is 0x01F0 = 496, the good
        // block only.
        link.answers = {{ScriptedLink::Answer::Bytes_, Reply(5)},
                        {ScriptedLink::Answer::Bytes_, Reply(2, 0, 496)},
                        {ScriptedLink::Answer::Bytes_, Reply(2, 0x1F1, 496)},
                        {ScriptedLink::Answer::Bytes_, Reply(1)}};
        EXPECT_EQ(RunFramedTransfer(link, device_, {hex}, Variant::Text, progress_, nullptr), 0);
        EXPECT_EQ(link.Types(), (std::vector<std::uint16_t>{5, 0, 0, 2, 1}));
        EXPECT_EQ(link.sent.back(), (Bytes{1, 0, 0, 0, 0, 0, 0xF0, 1, 0, 0}));
    }
    {
        // Cancel at the fifth record: the abort goes out (no block was full yet), then the commit
        // of an empty range; the transfer fails.
        ScriptedLink link;
        link.acknowledgeData = true;
        link.answers = {{ScriptedLink::Answer::Bytes_, Reply(5)},
                        {ScriptedLink::Answer::Bytes_, Reply(1)}};
        RecordingProgress progress;
        // Cancel comes on the fifth poll. A block needs 31 records of 16 bytes, so no data frame
        // went out, and the types are just query, abort and commit.
        progress.cancelAfterPolls = 4;
        EXPECT_EQ(RunFramedTransfer(link, device_, {hex}, Variant::Text, progress, nullptr), 0);
        EXPECT_EQ(link.Types(), (std::vector<std::uint16_t>{5, 2, 1}));
        EXPECT_EQ(link.sent.back(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        // The progress window is closed even on a cancelled transfer.
        EXPECT_EQ(progress.closed, 1);
    }
}

// The last 16 bytes of the 2500-byte image are the magic text. The image check sends it after its
// 8-byte header, and the device echoes it with address 0xFFFFFFFF and length 16.
TEST_F(FramedTransferTest, BinaryVariantImageCheckPiecesAndShortCommit) {
    std::string image(2500, 'x');
    image.replace(image.size() - 16, 16, "MAGIC-0123456789");
    const auto bin = Write("zeta.bin", image);
    const Bytes magic(image.end() - 16, image.end());
    {
        ScriptedLink link;
        link.acknowledgeData = true;
        Bytes echo = Reply(6, 0xFFFFFFFF, 16);
        echo.insert(echo.end(), magic.begin(), magic.end());
        link.answers = {{ScriptedLink::Answer::Bytes_, echo},
                        {ScriptedLink::Answer::Bytes_, Reply(5)},
                        {ScriptedLink::Answer::Bytes_, Reply(2)}};
        EXPECT_EQ(RunFramedTransfer(link, device_, {bin}, Variant::Binary, progress_, nullptr), 8);
        // Image check (6), query (5), three data frames, then the commit (1).
        EXPECT_EQ(link.Types(), (std::vector<std::uint16_t>{6, 5, 0, 0, 0, 1}));
        EXPECT_EQ(Bytes(link.sent[0].begin() + 8, link.sent[0].end()), magic);
        // The last data frame starts at 2048 and carries the remaining 2500 - 2048 = 452 bytes.
        EXPECT_EQ(platform::GetLe<4>(link.sent[4], 2), 2048u);
        EXPECT_EQ(link.sent[4].size(), 8u + 452u);
        // This commit is only the 8-byte header, with the image size in the address field: 0x09C4
        // = 2500, little-endian.
        EXPECT_EQ(link.sent[5], (Bytes{1, 0, 0xC4, 0x09, 0, 0, 0, 0}));
        EXPECT_EQ(progress_.position, 2500u);
    }
    struct Check {
        Bytes reply;
        int result;
        std::vector<std::uint16_t> types;
    };
    Bytes wrongEcho = Reply(6, 0xFFFFFFFF, 16);
    wrongEcho.insert(wrongEcho.end(), 16, 'z');
    // ImageCheck alone: 7 returns 1 and sends nothing more, and 3 returns 0 after an abort (2). A
    // wrong echo returns -2 after a commit (1), and 5 returns 0 with nothing more sent.
    for (const Check& c : {Check{Reply(7), 1, {6}}, Check{Reply(3), 0, {6, 2}},
                           Check{wrongEcho, -2, {6, 1}}, Check{Reply(5), 0, {6}}}) {
        ScriptedLink link;
        link.answers = {{ScriptedLink::Answer::Bytes_, c.reply}};
        EXPECT_EQ(ImageCheck(link, bin), c.result);
        EXPECT_EQ(link.Types(), c.types);
    }
}

// The link reads a reply whose header arrives in two pieces over TCP.
TEST(StreamFramedLinkTest, ReadsAReplySplitInTheHeader) {
    platform::TcpSocket listener;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen(platform::MakeIpv4(127, 0, 0, 1), 0, 1));
    const std::unique_ptr<config::ConfigStream> client = config::MakeTcpStream();
    ASSERT_TRUE(client->Create());
    ASSERT_TRUE(client->SetSendTimeout(2000));
    ASSERT_EQ(client->Connect(platform::MakeIpv4(127, 0, 0, 1), listener.LocalPort()),
              platform::ConnectResult::Connected);
    platform::TcpSocket server = listener.Accept(2000);
    const Bytes reply = Reply(5, 0, 0, "Model X");
    // Only the first 3 of the 8 header bytes go out now; the rest follow from another thread after
    // 50 ms, so Receive has to gather the header across separate reads.
    ASSERT_EQ(server.Send(reply.data(), 3), 3);
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.Send(reply.data() + 3, reply.size() - 3);
    });
    StreamFramedLink link(*client, 500, 5);
    const auto got = link.Receive();
    // Joined before the checks, so the sending thread never outlives server or reply.
    rest.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, 5);
    // Only the first five characters are compared, so the check does not depend on how the closing
    // zero is kept in text.
    EXPECT_EQ(got->text.substr(0, 5), "Model");
}

} // namespace
