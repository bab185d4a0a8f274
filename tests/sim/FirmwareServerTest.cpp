// The simulated firmware receivers over loopback: the framed transfer (text and binary), the QS
// header transfers, the fault switches, the stored image and the version it moves on; and the
// receiver's own helpers (image assembly, digest, next version).

#include "EventLog.h"
#include "Modules.h"
#include "firmware/FirmwareDevice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::firmware {
namespace {

// --- helpers ------------------------------------------------------------------------------------

TEST(FirmwareHelpers, Sha256OfKnownTexts) {
    // Sha256Hex returns lowercase hex, 64 characters for the 32-byte digest, and Bytes is built
    // from the text's characters without a terminating NUL, so the empty case hashes zero bytes.
    const auto digest = [](std::string_view text) {
        return Sha256Hex(Bytes(text.begin(), text.end()));
    };
    // The 56-byte text below needs two blocks because 56 bytes plus the one padding byte and the
    // 8-byte length come to 65, one more than a 64-byte block holds.
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks of padding.
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// NextVersion raises the last run of digits and keeps any text after it: "1.09" becomes "1.10"
// with its width kept, "1.99" grows to "1.100", and in "AP 2.3 build" the 3 is the last number.
// Text with no digits gains " r1", and the empty text gains "r1" with no blank.
TEST(FirmwareHelpers, NextVersionCountsTheLastNumberUp) {
    const std::pair<std::string, std::string> cases[] = {
        {"TerminalSrv ver1.45", "TerminalSrv ver1.46"},
        {"ver1.09", "ver1.10"},
        {"ver1.99", "ver1.100"},
        {"AP 2.3 build", "AP 2.4 build"},
        {"plain", "plain r1"},
        {"", "r1"},
    };
    for (const auto& [before, after] : cases) {
        EXPECT_EQ(NextVersion(before), after) << before;
    }
}

TEST(FirmwareHelpers, AssembleRangesTakesSegmentedStartsAndFillsGaps) {
    // BlockMap keys each received block by its linear start address, so the block at 0x10005 sits
    // two bytes past the end of the block at 0x10000.
    BlockMap blocks;
    blocks[0x10000] = {1, 2, 3};
    blocks[0x10005] = {9};
    // Start 0x1000:0000 = linear 0x10000; 7 bytes: the gap at 3..4 and the tail are 0xFF.
    const auto image = AssembleRanges(blocks, {{0x10000000u, 7}});
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, (Bytes{1, 2, 3, 0xFF, 0xFF, 9, 0xFF}));
    // A range over nothing that was received is no image.
    EXPECT_FALSE(AssembleRanges(blocks, {{0, 16}}));
    // A length of 0xFFFFFFFF from the same start gives no image instead of an image of that size.
    EXPECT_FALSE(AssembleRanges(blocks, {{0x10000000u, 0xFFFFFFFFu}})) << "absurd length";
}

TEST(FirmwareHelpers, AssembleWholeNeedsEveryByte) {
    BlockMap blocks;
    blocks[0] = {1, 2};
    blocks[2] = {3};
    // Blocks at 0 and 2 touch end to end, so a size of 3 is covered completely; a size of 4 lacks
    // byte 3, and after block 4 arrives a size of 5 still lacks byte 3.
    EXPECT_EQ(AssembleWhole(blocks, 3), (Bytes{1, 2, 3}));
    EXPECT_FALSE(AssembleWhole(blocks, 4)) << "short of the size the commit names";
    blocks[4] = {5};
    EXPECT_FALSE(AssembleWhole(blocks, 5)) << "a hole at 3";
}

TEST(FirmwareHelpers, TransferByCategoryThenByModel) {
    const struct {
        int category;
        const char* model;
        Transfer want;
        std::uint16_t port;
    } cases[] = {
        {1, "QS7616", Transfer::Normal, 55952},         {2, "SD1101", Transfer::ZetaNormal, 55952},
        {3, "SD1101", Transfer::QsNormal, 55955},       {4, "SD1101", Transfer::QsSpecial, 55950},
        {0, "QS7616-X", Transfer::QsNormal, 55955},     {0, "QS7516B2", Transfer::QsSpecial, 55950},
        {0, "QS8402", Transfer::QsOriginal, 55950},     {0, "PK2104", Transfer::QsNormal, 55955},
        {0, "HX31S-ZETA", Transfer::ZetaNormal, 55952}, {7, "SD1104", Transfer::Normal, 55952},
    };
    for (const auto& c : cases) {
        // Categories 1 to 4 choose the transfer whatever the model is. Category 0 falls back to
        // the model name, and category 7, which is outside 1 to 4, gets Normal. Normal and
        // ZetaNormal share port 55952, QsNormal uses 55955, and both QsSpecial and QsOriginal use
        // 55950.
        const Transfer t = DefaultTransfer(static_cast<std::uint8_t>(c.category), c.model);
        EXPECT_EQ(t, c.want) << c.model << " category " << c.category;
        EXPECT_EQ(TransferPort(t), c.port) << c.model;
    }
}

TEST(FirmwareHelpers, FleetKeysAreChecked) {
    std::vector<DeviceSettings> devices;
    std::string error;
    // Each call reloads the same `devices` and `error` through the reference capture, so every
    // check reads the result of the latest load.
    auto load = [&](nlohmann::json firmware) {
        const nlohmann::json fleet = {{"devices",
                                       {{{"modelName", "SD1101"},
                                         {"ipAddress", "10.0.0.1"},
                                         {"macAddress", "02:00:00:00:00:01"},
                                         {"firmware", firmware}}}}};
        return LoadDevices(fleet, devices, error);
    };
    // The fleet entry has no modelCategory, so the "QS_Original" key alone sets the transfer, and
    // with it the port 55950.
    EXPECT_TRUE(load({{"transfer", "QS_Original"}, {"commitAbort", true}}));
    EXPECT_EQ(devices.at(0).port, 55950);
    EXPECT_TRUE(devices.at(0).faults.commitAbort);
    // Unknown fault keys are rejected instead of ignored, and the error text names the rejected
    // key.
    EXPECT_FALSE(load({{"comitAbort", true}})) << "a misspelt fault";
    EXPECT_NE(error.find("comitAbort"), std::string::npos) << error;
    EXPECT_FALSE(load({{"transfer", "Zeta"}}));
    // The magic value must fit in 16 bytes, the length of the image-check frame.
    EXPECT_FALSE(load({{"magic", {"this text is longer than 16"}}}));
    EXPECT_FALSE(load({{"eraseMs", "slow"}})) << "a value of the wrong type";
}

// --- the receivers over loopback ----------------------------------------------------------------

// Each test program runs in a process of its own, several at once: the third octet keeps their
// fleets apart.
std::string Loopback(int last) {
    // The pid modulo 250, plus 1, gives a third octet from 1 to 250. Each device has an address of
    // its own, so several devices can listen on the same port at once (Normal, Zeta and Open all
    // use 55952).
    return "127.14." + std::to_string(::getpid() % 250 + 1) + "." + std::to_string(last);
}
const std::string kNormal = Loopback(1);
const std::string kZeta = Loopback(2);
const std::string kQsNormal = Loopback(3);
const std::string kQsSpecial = Loopback(4);
const std::string kQsOriginal = Loopback(5);
const std::string kOpen = Loopback(6); // a Normal device that asks for no log-in

// The MAC address ends in `mac` as two hex digits, and forwarded lines name the device by it. The
// password "pw" is the one LogIn sends. The apInfo and kernel values are the starting versions
// that a stored image moves on.
nlohmann::json FleetDevice(const char* model, const std::string& ip, int mac, int category,
                           nlohmann::json firmware = nlohmann::json::object()) {
    char macText[32];
    std::snprintf(macText, sizeof macText, "02:14:00:00:00:%02x", mac);
    return {{"modelName", model},     {"ipAddress", ip},
            {"macAddress", macText},  {"modelCategory", static_cast<unsigned>(category)},
            {"apInfo", "AP ver1.45"}, {"kernelMajor", 2u},
            {"kernelMinor", 3u},      {"config", {{"password", "pw"}}},
            {"firmware", firmware}};
}

class Client {
public:
    Client(const std::string& ip, std::uint16_t port) {
        // The constructor never fails. If the socket call or connect fails, Connected() reports
        // false and each later call on the socket fails.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }

    void Send(const Bytes& bytes) {
        // MSG_NOSIGNAL makes sending to a peer that has closed return an error instead of raising
        // SIGPIPE and ending the test process. ASSERT_EQ can be used here only because Send
        // returns void.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Send(std::string_view text) { Send(Bytes(text.begin(), text.end())); }

    // Exactly n bytes within `ms`; nothing on time-out or close.
    std::optional<Bytes> Read(std::size_t n, int ms = 3000) {
        Bytes out(n);
        std::size_t have = 0;
        // The wait of `ms` starts again for each recv, so a reply that trickles in can take longer
        // than `ms` in total.
        while (have < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) {
                return std::nullopt;
            }
            const ssize_t got = ::recv(fd_, out.data() + have, n - have, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            have += static_cast<std::size_t>(got);
        }
        return out;
    }
    // The next reply: the 8-byte header and the text or echo its length announces.
    struct Answer {
        std::uint16_t type = 0xFFFF;
        std::uint32_t address = 0;
        std::uint16_t length = 0;
        Bytes payload;
        std::string Text() const {
            return std::string(payload.begin(), std::find(payload.begin(), payload.end(), 0));
        }
    };
    std::optional<Answer> Frame() {
        const auto h = Read(8);
        if (!h) {
            return std::nullopt;
        }
        // Header layout: type as little-endian 16 bits at offset 0, address as 32 bits at offset
        // 2, length as 16 bits at offset 6.
        Answer a{LoadLe16(h->data()), LoadLe32(h->data() + 2), LoadLe16(h->data() + 6), {}};
        // Acknowledgements and refusals repeat a block's length but carry nothing.
        if (a.length > 0 && a.type != 2 && a.type != 3) {
            const auto payload = Read(a.length);
            if (!payload) {
                return std::nullopt;
            }
            a.payload = *payload;
        }
        return a;
    }
    // True when the device closed (an orderly end) or reset the connection within `ms`.
    bool Closed(int ms, bool* reset = nullptr) {
        // A zero return from recv is an orderly close, and a negative one with ECONNRESET is a
        // reset. If a byte arrives instead, it is consumed and the result is false.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return false;
        }
        std::uint8_t b;
        const ssize_t got = ::recv(fd_, &b, 1, 0);
        if (reset != nullptr) {
            *reset = got < 0 && errno == ECONNRESET;
        }
        return got <= 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Builds the same 8-byte layout that Client::Frame parses. Only the low 16 bits of `length` fit
// into the field.
Bytes Header(std::uint16_t type, std::uint32_t address, std::size_t length) {
    Bytes out(8);
    Store<2, Order::Little>(out.data(), type);
    StoreLe32(out.data() + 2, address);
    Store<2, Order::Little>(out.data() + 6, static_cast<std::uint32_t>(length));
    return out;
}
Bytes Frame(std::uint16_t type, std::uint32_t address, const Bytes& data = {}) {
    const Bytes header = Header(type, address, data.size());
    Bytes out(header.size() + data.size());
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return out;
}
Bytes Login(std::string_view user, std::string_view password) {
    Bytes data(user.begin(), user.end());
    data.push_back(' ');
    data.insert(data.end(), password.begin(), password.end());
    data.push_back(0);
    return Frame(4, 0, data);
}
// The text transfer follows each framed block with a 16-bit little-endian checksum of the data
// alone. A nonzero `checksumError` is added to the sum, which makes the device refuse the block.
Bytes TextBlock(std::uint32_t address, const Bytes& data, int checksumError = 0) {
    Bytes out = Frame(0, address, data);
    const auto sum = static_cast<std::uint16_t>(Checksum(data.data(), data.size()) + checksumError);
    out.push_back(static_cast<std::uint8_t>(sum));
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    return out;
}
// The term i >> 8 shifts each 256-byte run, so the i * 7 cycle does not repeat the same bytes
// every 256 positions. A different seed gives a different image, and therefore a different digest.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    }
    return out;
}
// The first 32 bytes are the credential text that the QS devices check; changing one byte ends the
// connection. The size sits little-endian at offset 32, which makes 36 bytes in all. With a kind,
// the header grows to 40 bytes, with the kind's first character at offset 36 and zeros after it.
Bytes QsHeader(std::uint32_t size, const char* kind) {
    std::string text = "vlpm8190vtkrmq38hnezwdtbl 379539";
    Bytes out(text.begin(), text.end());
    out.resize(36);
    StoreLe32(out.data() + 32, size);
    if (kind != nullptr) {
        out.resize(40, 0);
        out[36] = static_cast<std::uint8_t>(kind[0]);
    }
    return out;
}

// Each test gets a new module and fleet, so fault switches and stored images from one test do not
// reach the next.
class FirmwareServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Six devices, each on its own address. Category 0 leaves the QS7616 and QS8402 entries to
        // their model names. The erase and write delays slow the QS devices' answers, and
        // loginRequired false with versionAfter set gives the open device.
        const nlohmann::json fleet = {
            {"devices",
             {FleetDevice("SD1104", kNormal, 1, 1),
              FleetDevice("HX31S-ZETA", kZeta, 2, 2, {{"magic", {"ZFW1"}}}),
              FleetDevice("QS7616", kQsNormal, 3, 0, {{"eraseMs", 50}, {"writeMs", 50}}),
              FleetDevice("QS7516B2", kQsSpecial, 4, 4, {{"eraseMs", 0}, {"writeMs", 0}}),
              FleetDevice("QS8402", kQsOriginal, 5, 0, {{"eraseMs", 0}}),
              FleetDevice("GW2110", kOpen, 6, 1,
                          {{"loginRequired", false}, {"versionAfter", "GW ver2.00"}})}}};
        module_ = MakeFirmwareServer();
        std::string error;
        ASSERT_TRUE(module_->Load(fleet, error)) << error;
        ASSERT_TRUE(module_->Active());
        ASSERT_TRUE(module_->Start(context_, error)) << error;
    }
    // module_ is null only when SetUp failed before creating it, so Stop is called only on a
    // module that exists.
    void TearDown() override {
        if (module_) {
            module_->Stop();
        }
    }
    // Splits on single blanks. Two blanks in a row would yield an empty word, and find returning
    // npos makes the last word run to the end of the line.
    std::string Ctl(const std::string& line) {
        std::string reply;
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t end = line.find(' ', at);
            words.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        EXPECT_TRUE(module_->Command(words, reply)) << line;
        return reply;
    }
    // The module calls the forwarding callback from its own threads, so the list is copied under
    // the same mutex that the callback locks.
    std::vector<std::string> Forwarded() {
        std::lock_guard lock(mutex_);
        return forwarded_;
    }
    // The digest the control channel reports for the device's image ("" when none).
    std::string Digest(const std::string& ip) {
        const std::string reply = Ctl(std::string("firmware-image ") + ip);
        const std::size_t at = reply.find("sha256=");
        // "sha256=" is 7 characters long, and the 64 characters after it are the hex digest.
        return at == std::string::npos ? "" : reply.substr(at + 7, 64);
    }
    // Logs in to a framed device with its password.
    void LogIn(Client& c) {
        c.Send(Frame(5, 0));
        const auto ready = c.Frame();
        ASSERT_TRUE(ready);
        ASSERT_EQ(ready->type, 4) << "log-in required";
        c.Send(Login("admin", "pw"));
        const auto accepted = c.Frame();
        ASSERT_TRUE(accepted);
        ASSERT_EQ(accepted->type, 5);
    }

    EventLog log_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> forwarded_;
    // context_ holds references to log_, stopping_ and the forwarding list, so it must be declared
    // after them, which makes them constructed first.
    Context context_{log_, stopping_, [this](const std::string& line) {
                         std::lock_guard lock(mutex_);
                         forwarded_.push_back(line);
                         return std::string("ok");
                     }};
    // Declared last, module_ is destroyed first, before the context and log its threads use.
    std::unique_ptr<Module> module_;
};

TEST_F(FirmwareServerTest, TextTransferStoresTheImageAndMovesTheVersionOn) {
    Client c(kNormal, 55952);
    ASSERT_TRUE(c.Connected());
    c.Send(Frame(5, 0));
    auto r = c.Frame();
    ASSERT_TRUE(r);
    // Answer type 4 means the device wants a log-in; type 3 is a refusal, and type 2 acknowledges
    // a block.
    EXPECT_EQ(r->type, 4) << "log-in required";

    // Data before the log-in is refused.
    c.Send(TextBlock(0, {1, 2, 3}));
    r = c.Frame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 3);

    c.Send(Login("admin", "wrong"));
    r = c.Frame();
    ASSERT_TRUE(r);
    // A wrong password is answered with type 5 too, and only the text tells it apart from an
    // accepted log-in.
    EXPECT_EQ(r->type, 5);
    EXPECT_NE(r->Text().find("incorrect"), std::string::npos) << r->Text();
    c.Send(Login("admin", "pw"));
    r = c.Frame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 5);
    EXPECT_EQ(r->Text(), "Model SD1104");

    // An image at linear 0xFE00..0x10300: 512 bytes at the end of segment 0, then 768 bytes in
    // segment 0x1000, in blocks as the sender cuts them.
    const Bytes image = Pattern(0x500, 1);
    // An address is segment:offset, and the linear address is segment * 16 + offset. 0x0000FE00 +
    // 496 = 0xFFF0, and adding 16 more reaches 0x10000. 0x10000000 is segment 0x1000, which is
    // linear 0x10000, and 0x100001F0 is 0x101F0. The four lengths add up to 496 + 16 + 496 + 272 =
    // 0x500.
    const struct {
        std::uint32_t address;
        std::size_t from, length;
    } blocks[] = {{0x0000FE00, 0, 496},
                  {0x0000FFF0, 496, 16},
                  {0x10000000, 512, 496},
                  {0x100001F0, 1008, 272}};
    for (const auto& b : blocks) {
        const Bytes data(image.begin() + static_cast<std::ptrdiff_t>(b.from),
                         image.begin() + static_cast<std::ptrdiff_t>(b.from + b.length));
        c.Send(TextBlock(b.address, data));
        r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 2);
        EXPECT_EQ(r->address, b.address);
        EXPECT_EQ(r->length, b.length);
    }
    // A block whose checksum is off is refused and not kept.
    c.Send(TextBlock(0x10000300, Bytes(16, 0x55), 1));
    r = c.Frame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 3);

    // The range list: type, then start 0x0000:FE00 (segment:offset), length 0x500.
    Bytes commit{1, 0};
    Bytes entry(8);
    StoreLe32(entry.data(), 0x0000FE00);
    StoreLe32(entry.data() + 4, 0x500);
    commit.insert(commit.end(), entry.begin(), entry.end());
    c.Send(commit);
    r = c.Frame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 1);
    EXPECT_EQ(r->Text(), "OK");

    EXPECT_EQ(Digest(kNormal), Sha256Hex(image));
    EXPECT_NE(Ctl(std::string("firmware-state ") + kNormal).find("downloads=1 last=stored"),
              std::string::npos);
    // The device's apInfo "AP ver1.45" moves on to ver1.46 once the download is stored, and the
    // new version is forwarded with the device's MAC address.
    EXPECT_EQ(Forwarded(), std::vector<std::string>{"ap 02:14:00:00:00:01 AP ver1.46"});
}

TEST_F(FirmwareServerTest, BinaryTransferChecksTheMagicAndTakesPieces) {
    // The last 16 bytes contain the magic "ZFW1" configured for this device, and these are the
    // bytes the image check sends.
    const Bytes image = [] {
        Bytes b = Pattern(2500, 2);
        const std::string tail = "....ZFW1-v2.00..";
        std::copy(tail.begin(), tail.end(), b.end() - 16);
        return b;
    }();
    const Bytes last16(image.end() - 16, image.end());
    {
        // The image check: the accepted magic is echoed as sent, another one changed.
        Client c(kZeta, 55952);
        // The image check is frame type 6 with address 0xFFFFFFFF, and it works before any log-in.
        c.Send(Frame(6, 0xFFFFFFFF, last16));
        auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 6);
        EXPECT_EQ(r->length, 16);
        EXPECT_EQ(r->payload, last16);
        Bytes other(16, 'x');
        c.Send(Frame(6, 0xFFFFFFFF, other));
        r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 6);
        EXPECT_NE(r->payload, other);
    }
    // A new connection repeats the image check before logging in.
    Client c(kZeta, 55952);
    c.Send(Frame(6, 0xFFFFFFFF, last16));
    ASSERT_TRUE(c.Frame());
    LogIn(c);
    // 2500 bytes go as 1024 + 1024 + 452. Each frame's address is the byte offset, and the
    // acknowledgement echoes that offset and the length.
    for (std::size_t at = 0; at < image.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, image.size() - at);
        c.Send(Frame(0, static_cast<std::uint32_t>(at),
                     Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                           image.begin() + static_cast<std::ptrdiff_t>(at + n)))); // no checksum
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 2);
        EXPECT_EQ(r->address, at);
        EXPECT_EQ(r->length, n);
    }
    // In the binary transfer, the commit is a bare type-1 frame whose address field names the
    // image size.
    c.Send(Frame(1, static_cast<std::uint32_t>(image.size()))); // the short commit
    const auto r = c.Frame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 1);
    EXPECT_EQ(r->Text(), "OK");
    EXPECT_EQ(Digest(kZeta), Sha256Hex(image));
}

TEST_F(FirmwareServerTest, FramedFaultsAndLogInChoices) {
    // A device that asks for no log-in is ready at once.
    {
        Client c(kOpen, 55952);
        c.Send(Frame(5, 0));
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 5);
    }
    // The control reply counts the devices the fault switch reached.
    ASSERT_EQ(Ctl(std::string("firmware-fault ") + kNormal + " refuseLogin on"), "ok 1 devices");
    {
        Client c(kNormal, 55952);
        c.Send(Frame(5, 0));
        ASSERT_TRUE(c.Frame());
        c.Send(Login("admin", "pw"));
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_NE(r->Text().find("incorrect"), std::string::npos) << "the right password too";
    }
    Ctl(std::string("firmware-fault ") + kNormal + " refuseLogin off");
    Ctl(std::string("firmware-fault ") + kNormal + " refuseImage on");
    {
        Client c(kNormal, 55952);
        c.Send(Frame(5, 0));
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 3);
    }
    Ctl(std::string("firmware-fault ") + kNormal + " refuseImage off");
    Ctl(std::string("firmware-fault ") + kNormal + " commitAbort on");
    {
        Client c(kNormal, 55952);
        LogIn(c);
        c.Send(TextBlock(0x100, Bytes(32, 7)));
        ASSERT_TRUE(c.Frame());
        // Commit type 1, then start 0x00000100 (segment 0, offset 0x100) and length 32, which
        // covers exactly the 32-byte block sent at 0x100.
        c.Send(Bytes{1, 0, 0, 1, 0, 0, 32, 0, 0, 0});
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 1);
        EXPECT_EQ(r->Text(), "Abort");
        EXPECT_EQ(Digest(kNormal), "") << "an aborted image is not kept";
    }
    Ctl(std::string("firmware-fault ") + kNormal + " commitAbort off");
    {
        // A commit over nothing received is refused, not answered "OK".
        Client c(kNormal, 55952);
        LogIn(c);
        c.Send(Bytes{1, 0, 0, 1, 0, 0, 32, 0, 0, 0});
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 3);
        // The abort message drops what came so far.
        c.Send(TextBlock(0x100, Bytes(32, 7)));
        ASSERT_TRUE(c.Frame());
        // Frame type 2 sent by the client is the abort message. The next reply read is the answer
        // to the commit that follows it.
        c.Send(Frame(2, 0));
        c.Send(Bytes{1, 0, 0, 1, 0, 0, 32, 0, 0, 0});
        const auto after = c.Frame();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->type, 3) << "the blocks before the abort are gone";
    }
    Ctl(std::string("firmware-fault ") + kZeta + " wrongMagic on");
    {
        Client c(kZeta, 55952);
        // The Zeta device's configured magic followed by zeros. With wrongMagic on, the echo must
        // differ from it.
        c.Send(Frame(6, 0xFFFFFFFF, Bytes{'Z', 'F', 'W', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        const auto r = c.Frame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, 6);
        EXPECT_NE(r->Text(), "ZFW1");
    }
    EXPECT_TRUE(Forwarded().empty()) << "no download succeeded";
    // An unknown fault name gets a usage error even when aimed at every device.
    EXPECT_NE(Ctl("firmware-fault all noSuchFault on").find("error: usage"), std::string::npos);
}

TEST_F(FirmwareServerTest, QsHeaderTransfers) {
    const struct {
        std::string ip;
        std::uint16_t port;
        const char* kind; // nullptr: the normal header; "": the size header
        std::size_t size;
        bool completion; // "S001" and "S002" follow the last block
        const char* forwarded;
    } cases[] = {
        {kQsNormal, 55955, nullptr, 1300, true, "ap 02:14:00:00:00:03 AP ver1.46"},
        {kQsSpecial, 55950, "l", 1024, true, "kernel 02:14:00:00:00:04 2 4"},
        {kQsOriginal, 55950, "", 1000, false, "ap 02:14:00:00:00:05 AP ver1.46"},
    };
    // Forwarded lines collect across the cases, because all three run in one fixture.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.ip);
        const Bytes image = Pattern(t.size, static_cast<unsigned>(t.size));
        Client c(t.ip, t.port);
        ASSERT_TRUE(c.Connected());
        // The original variant sends only the size, as 2 bytes little-endian, and no credential
        // header.
        if (t.kind != nullptr && t.kind[0] == '\0') {
            c.Send(
                Bytes{static_cast<std::uint8_t>(t.size), static_cast<std::uint8_t>(t.size >> 8)});
        } else {
            c.Send(QsHeader(static_cast<std::uint32_t>(t.size), t.kind));
        }
        // Each accepted step is answered with the single byte 'a': first the header, then every
        // block.
        ASSERT_EQ(c.Read(1), Bytes{'a'});
        // 1300 bytes go as 512 + 512 + 276, and each block must be answered before the next one is
        // sent.
        for (std::size_t at = 0; at < t.size; at += 512) {
            const std::size_t n = std::min<std::size_t>(512, t.size - at);
            c.Send(Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at + n)));
            ASSERT_EQ(c.Read(1), Bytes{'a'}) << "block at " << at;
        }
        if (t.completion) {
            const auto s1 = c.Read(4);
            ASSERT_TRUE(s1);
            EXPECT_EQ(std::string(s1->begin(), s1->end()), "S001");
            const auto s2 = c.Read(4);
            ASSERT_TRUE(s2);
            EXPECT_EQ(std::string(s2->begin(), s2->end()), "S002");
        }
        // After the last block, or after S001 and S002, the device ends the connection itself.
        EXPECT_TRUE(c.Closed(3000));
        // The image is kept before the last answer goes out.
        EXPECT_EQ(Digest(t.ip), Sha256Hex(image));
        const auto forwarded = Forwarded();
        EXPECT_NE(std::find(forwarded.begin(), forwarded.end(), t.forwarded), forwarded.end())
            << t.forwarded;
    }
}

TEST_F(FirmwareServerTest, QsHeaderFaultsAndBadHeaders) {
    {
        // A header with other credentials ends the connection; nothing is kept.
        Client c(kQsNormal, 55955);
        Bytes header = QsHeader(100, nullptr);
        header[0] = 'x';
        c.Send(header);
        EXPECT_TRUE(c.Closed(3000));
    }
    {
        // The special device needs its 40-byte header with a kind.
        Client c(kQsSpecial, 55950);
        // The kind 'l' is accepted and moves the kernel version from 2.3 to 2 4, while 'q' ends
        // the connection.
        c.Send(QsHeader(100, "q"));
        EXPECT_TRUE(c.Closed(3000));
    }
    Ctl(std::string("firmware-fault ") + kQsNormal + " closeAfterHeader on");
    {
        Client c(kQsNormal, 55955);
        c.Send(QsHeader(100, nullptr));
        // The flag starts out true, so the check below also proves that Closed wrote false.
        bool reset = true;
        EXPECT_TRUE(c.Closed(3000, &reset));
        EXPECT_FALSE(reset) << "an orderly close";
    }
    Ctl(std::string("firmware-fault ") + kQsNormal + " closeAfterHeader off");
    Ctl(std::string("firmware-fault ") + kQsNormal + " silentAfterHeader on");
    {
        Client c(kQsNormal, 55955);
        c.Send(QsHeader(100, nullptr));
        // Silence is judged over half a second, shorter than the default 3-second wait.
        EXPECT_FALSE(c.Read(1, 500)) << "silent after the header";
    }
    Ctl(std::string("firmware-fault ") + kQsNormal + " silentAfterHeader off");
    Ctl(std::string("firmware-fault ") + kQsOriginal + " resetMidTransfer on");
    {
        Client c(kQsOriginal, 55950);
        // 0x0400 little-endian is 1024, so the reset comes when the second 512-byte block
        // completes the image.
        c.Send(Bytes{0x00, 0x04}); // 1024 bytes
        ASSERT_EQ(c.Read(1), Bytes{'a'});
        c.Send(Bytes(512, 1));
        ASSERT_EQ(c.Read(1), Bytes{'a'});
        c.Send(Bytes(512, 2));
        bool reset = false;
        EXPECT_TRUE(c.Closed(3000, &reset));
        EXPECT_TRUE(reset);
    }
    {
        // The category probe: a connection closed at once leaves the device as it was.
        Client probe(kQsNormal, 55955);
        EXPECT_TRUE(probe.Connected());
    }
    // Nothing listens on 55952 at this address, so the connection is refused.
    Client wrongPort(kQsNormal, 55952);
    EXPECT_FALSE(wrongPort.Connected()) << "a device listens on its own port only";
    // Neither the faults nor the probe left an image behind. The state reports the reset as the
    // last outcome.
    EXPECT_EQ(Digest(kQsNormal), "");
    EXPECT_EQ(Digest(kQsOriginal), "");
    EXPECT_NE(Ctl(std::string("firmware-state ") + kQsOriginal).find("last=reset-mid-transfer"),
              std::string::npos);
}

} // namespace
} // namespace sim::firmware
