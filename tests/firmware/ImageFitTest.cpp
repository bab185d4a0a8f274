// The image checked against the device before sending: the form each category takes, every
// Intel HEX record (characters, length, checksum, type) and the size limits; and that a refused
// image leaves the device untouched.

#include "firmware/ImageFit.h"
#include "firmware/Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace firmware;

TransferDevice Device() {
    TransferDevice device;
    device.modelName = "SD1104";
    device.ipAddress = platform::MakeIpv4(10, 77, 16, 20);
    return device;
}

// One data record of `count` bytes 0x11 at `offset`, with its checksum.
std::string DataRecord(int count, int offset = 0) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", count, offset);
    std::string record = head;
    // The sum covers the count, both offset bytes, type 0 and each data byte. For 16 bytes at
    // offset 16, the sum is 16+0+16+272 = 304, and 304 mod 256 = 0x30, so the checksum is 0xD0.
    unsigned sum = static_cast<unsigned>(count + (offset >> 8) + (offset & 0xFF));
    for (int i = 0; i < count; ++i) {
        record += "11";
        sum += 0x11;
    }
    char tail[4];
    // The outer modulo turns a low byte of 0 into checksum 00 rather than 0x100; the buffer holds
    // two digits and the terminator.
    std::snprintf(tail, sizeof tail, "%02X", (0x100 - sum % 0x100) % 0x100);
    return record + tail + "\n";
}

TEST(ImageFitTest, FormRecordsAndSizeByCategory) {
    const std::string goodHex = DataRecord(16) + DataRecord(16, 16) + ":00000001FF\n";
    // More than 1 MiB of data (the last segment twice).
    std::string bigHex;
    // Each of the 17 segments carries 2048 records of 32 bytes. That gives 17 × 65536 = 1114112
    // data bytes, over the 1048576 limit, even though segments 15 and 16 share 0xF000.
    for (int segment = 0; segment < 17; ++segment) {
        char seg[32];
        const unsigned s = static_cast<unsigned>(std::min(segment, 15)) * 0x1000;
        // The segment record checksum starts at 4 (count 2 + type 2) plus both segment bytes. For
        // s = 0x1000 this is 4 + 0x10 = 0x14, giving 0xEC.
        std::snprintf(seg, sizeof seg, ":02000002%04X%02X\n", s,
                      (0x100 - (4 + (s >> 8) + (s & 0xFF)) % 0x100) % 0x100);
        bigHex += seg;
        for (int offset = 0; offset < 0x10000; offset += 0x20) {
            bigHex += DataRecord(32, offset);
        }
    }
    // The split literal stops the hex escape from swallowing the following 'E' and 'F'. The
    // explicit length 4 keeps the four bytes, so the image is 4 + 60 + 9 = 73 bytes.
    const std::string binary = std::string("\x7f"
                                           "ELF",
                                           4) +
                               std::string(60, '\0') + "ZETA-1.00";
    struct Case {
        const char* what;
        config::Category category;
        std::string content;
        // When this is not null, the refusal text must contain it as a substring.
        const char* refusalPart; // nullptr: fits
    };
    const Case cases[] = {
        {"HEX to Normal", config::Category::Normal, goodHex, nullptr},
        {"HEX with blank lines and CRLF", config::Category::Normal,
         "\r\n" + DataRecord(4) + "\r\n\r\n:00000001FF\r\n", nullptr},
        {"binary to Normal", config::Category::Normal, binary, "takes an Intel HEX image"},
        {"bad checksum", config::Category::Normal, ":0400000011111111C3\n",
         "Record 1 of img is not a valid"},
        {"bad character", config::Category::Normal, DataRecord(4) + ":0400000011G11111BC\n",
         "Record 2 of img is not a valid"},
        {"record shorter than its count", config::Category::Normal, ":0800000011111111C0\n",
         "Record 1 of img"},
        {"type 4 record", config::Category::Normal, ":020000040000FA\n" + DataRecord(4),
         "has the type 4, which the device SD1104 (10.77.16.20) cannot take"},
        {"records after the end are not sent", config::Category::Normal,
         DataRecord(4) + ":00000001FF\nnot a record\n", nullptr},
        {"no data", config::Category::Normal, ":00000001FF\n", "holds no data records"},
        {"over 1 MiB of data", config::Category::Normal, bigHex, "takes at most 1048576"},
        {"empty", config::Category::QsNormal, "", "is empty"},
        {"binary to ZETA", config::Category::ZetaNormal, binary, nullptr},
        {"HEX to ZETA", config::Category::ZetaNormal, goodHex, "takes a binary image"},
        {"too short for the image check", config::Category::ZetaNormal, "ZETA",
         "needs at least 16"},
        {"binary to QS", config::Category::QsOriginal, binary, nullptr},
        {"HEX to QS special", config::Category::QsSpecial, goodHex, "takes a binary image"},
    };
    for (const Case& c : cases) {
        const auto limits = LimitsOf(c.category);
        ASSERT_TRUE(limits) << c.what;
        // "img" is the name the refusal text uses for the file, as in "Record 1 of img".
        const auto refusal = ImageRefusal(c.content, "img", *limits, Device());
        if (c.refusalPart == nullptr) {
            // value_or shows an unexpected refusal's text in the failure message.
            EXPECT_FALSE(refusal) << c.what << ": " << refusal.value_or("");
        } else {
            ASSERT_TRUE(refusal) << c.what;
            EXPECT_NE(refusal->find(c.refusalPart), std::string::npos)
                << c.what << ": " << *refusal;
        }
    }
    EXPECT_FALSE(LimitsOf(config::Category::Other));
}

TEST(ImageFitTest, ARefusedImageIsNotSent) {
    // A "Normal" device listening on loopback is sent a binary image: nothing connects to it.
    platform::TcpSocket listener;
    // Listening on port 0 lets the system pick a free port; that port becomes the framed port the
    // dispatch would dial.
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Listen(platform::MakeIpv4(127, 0, 0, 1), 0, 4));
    const auto image = std::filesystem::temp_directory_path() /
                       ("portelle-imagefit-" + std::to_string(::getpid()) + ".bin");
    // Sixty-four 0x55 bytes are not an Intel HEX image, which the Normal category requires.
    std::ofstream(image, std::ios::binary) << std::string(64, '\x55');

    inventory::DeviceRecord record{};
    platform::SetFieldText(record.modelName, "SD1104");
    record.ipAddress = platform::MakeIpv4(127, 0, 0, 1);
    record.modelCategory = 1;
    res::ScriptedPrompt prompt;
    class NoProgress final : public ProgressIndicator {
        void Open() override {}
        void SetRange(std::uint64_t) override {}
        void SetCaption(const std::string&) override {}
        void SetStatus(const std::string&) override {}
        void SetPosition(std::uint64_t) override {}
        bool PollCancel() override { return false; }
        void ClearCancel() override {}
        void Close() override {}
    } progress;
    // Both external starters return kFailed, so any handover to them fails.
    class NoPrograms final : public ExternalDownloaders {
        int StartQs(const TransferDevice&, const std::filesystem::path&,
                    res::UserPrompt&) override {
            return kFailed;
        }
        int StartZeta(const TransferDevice&, const std::filesystem::path&, ProgressIndicator&,
                      res::UserPrompt&) override {
            return kFailed;
        }
    } programs;
    config::ModelTable models;
    DispatchContext context{
        prompt, progress, programs, models, {}, {}, [](std::chrono::milliseconds) {}, {}, {}};
    context.timing.framedPort = listener.LocalPort();
    // The refusal is returned as kImageUnfit and its text is left in context.refusal.
    EXPECT_EQ(DispatchDownload({record, image, false, true}, context), kImageUnfit);
    EXPECT_NE(context.refusal.find("takes an Intel HEX image"), std::string::npos);
    // For kImageUnfit, the failure message is the refusal text unchanged.
    EXPECT_EQ(FailureMessage(kImageUnfit, record, context.refusal), context.refusal);
    // With no pending connection after 100 ms, the image was refused before any connection was
    // attempted.
    EXPECT_EQ(listener.WaitReadable(100), platform::WaitResult::TimedOut); // nobody connected
    std::filesystem::remove(image);
}

} // namespace
