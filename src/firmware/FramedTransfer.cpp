/*
 * Speaks a framed firmware protocol over a FramedLink. Each frame is an 8-byte little-endian
 * header (16-bit type, 32-bit address, 16-bit length) followed by data, and each sent frame is
 * answered by one reply that ParseReply decodes. RunFramedTransfer runs an image check for binary
 * images, then a query, then a log-in if the device asks for one. It sends every file as hex
 * blocks (Text) or as fixed pieces (Binary) and ends with a commit whose reply decides the result.
 * StreamFramedLink carries frames over a ConfigStream, and FramedTransfer wraps one run in its own
 * connection.
 */
#include "firmware/FramedTransfer.h"

#include "resources/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace firmware {

namespace {

// The header is 2 + 4 + 2 bytes. One reply never reads past kReplyBuffer bytes.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kReplyBuffer = 1024;

std::vector<std::uint8_t> Header(std::uint16_t type, std::uint32_t address, std::size_t length) {
    std::vector<std::uint8_t> out;
    platform::ByteWriter(out).Le16(type).Le32(address).Le16(static_cast<std::uint16_t>(length));
    return out;
}

// A closed connection never acknowledges. The acknowledgement must echo the block's own address
// and length.
bool Acknowledges(const std::optional<FramedReply>& r, std::uint32_t address, std::size_t length) {
    return r && !r->empty && r->type == reply::kAcknowledged && r->address == address &&
           r->length == length;
}

void SendAbort(FramedLink& link) {
    link.Send(BuildFrame(FrameType::Abort, 0));
}

// The short commit has no data; the image size travels in the address field.
void SendShortCommit(FramedLink& link, std::uint64_t size) {
    link.Send(BuildFrame(FrameType::Commit, static_cast<std::uint32_t>(size)));
}

// The commit's verdict: no reply fails; a closed connection, an acknowledgement or a commit answer
// succeed, unless the answer's text says "Abort".
int CommitVerdict(const std::optional<FramedReply>& r) {
    if (!r) {
        return kFailed;
    }
    if (r->empty || r->type == reply::kAcknowledged) {
        return kCommitted;
    }
    if (r->type == reply::kCommitAnswer) {
        // The "Abort" match is case-sensitive, and an empty text counts as committed.
        return !r->text.empty() && r->text.find("Abort") != std::string::npos ? kRejectedForModel
                                                                              : kCommitted;
    }
    return kFailed;
}

// nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Progress counts bytes of the file's text: each step adds its share, clamped to the file size.
// Cancel is polled only on steps that move progress. Each acknowledged block widens `range`, which
// the closing range commit reports; when every step goes through, the plan's own result is
// returned.
int SendHexFile(FramedLink& link, const std::filesystem::path& path, ProgressIndicator& progress,
                HexRange& range) {
    const std::optional<std::string> text = ReadWhole(path);
    if (!text) {
        return kFailed;
    }
    progress.SetRange(text->size());
    const HexPlan plan = PlanHexTransfer(*text);
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const HexStep& step = plan.steps[i];
        position += step.progress;
        progress.SetPosition(std::min<std::uint64_t>(position, text->size()));
        if (step.progress != 0 && progress.PollCancel()) {
            SendAbort(link);
            return kFailed;
        }
        if (plan.result == kFailed && i + 1 == plan.steps.size()) {
            return kFailed; // the record that ends the plan is the invalid one
        }
        if (step.send) {
            const HexBlock& block = *step.send;
            if (!link.Send(BuildHexBlockFrame(block)) ||
                !Acknowledges(link.Receive(), block.address, block.data.size())) {
                // The commit follows whatever became of the file: the abort first, so that the
                // device does not take the blocks before this one as a whole image.
                SendAbort(link);
                return kFailed;
            }
            range.Widen(block.address, block.data.size());
        }
    }
    return plan.result;
}

// Pieces of kBinaryPiece bytes are sent with their file offset as address. A send or
// acknowledgement failure ends with a short commit, while cancel sends an abort. An empty file
// sends only the commit of size 0 and returns its verdict.
int SendBinaryFile(FramedLink& link, const std::filesystem::path& path,
                   ProgressIndicator& progress) {
    const std::optional<std::string> image = ReadWhole(path);
    if (!image) {
        return kFailed;
    }
    progress.SetRange(image->size());
    for (std::size_t at = 0; at < image->size(); at += kBinaryPiece) {
        if (progress.PollCancel()) {
            SendAbort(link);
            return kFailed;
        }
        progress.SetPosition(at);
        const std::size_t length = std::min(kBinaryPiece, image->size() - at);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image->data()) + at;
        const auto address = static_cast<std::uint32_t>(at);
        if (!link.Send(BuildFrame(FrameType::Data, address, {bytes, length})) ||
            !Acknowledges(link.Receive(), address, length)) {
            SendShortCommit(link, image->size());
            return kFailed;
        }
    }
    progress.SetPosition(image->size());
    SendShortCommit(link, image->size());
    return CommitVerdict(link.Receive());
}

// The log-in: the device's stored credentials, or those typed now. Ready (5) with an empty text or
// one naming the device's model is accepted; "incorrect" anywhere means the credentials.
int LogIn(FramedLink& link, TransferDevice& device, const AuthorizeDevice& authorize) {
    // Without a stored log-in, authorize must exist and return true; it may change `device`, which
    // is the run's own copy.
    if (!device.loggedIn && !(authorize && authorize(device))) {
        return kFailed;
    }
    if (!link.Send(BuildLoginFrame(device.userName, device.password))) {
        return kFailed;
    }
    const std::optional<FramedReply> r = link.Receive();
    if (!r || r->empty || r->type != reply::kReady) {
        return kFailed;
    }
    if (r->text.empty()) {
        return 1;
    }
    // "incorrect" is matched in any case and checked before the model. The model test is
    // case-sensitive and needs both "Model" and the model name; an empty model name is found in
    // any text.
    std::string lower = r->text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("incorrect") != std::string::npos) {
        return kCredentialsRefused;
    }
    const bool namesModel = r->text.find("Model") != std::string::npos &&
                            r->text.find(device.modelName) != std::string::npos;
    return namesModel ? 1 : kRejectedForModel;
}

} // namespace

std::string DownloadCaption(const std::filesystem::path& file, const TransferDevice& device) {
    // Address bytes print lowest first, as in FailureMessage.
    const platform::Ipv4 ip = device.ipAddress;
    return res::Format(res::kDownloadingCaption, file.string().c_str(), device.modelName.c_str(),
                       ip & 0xFF, ip >> 8 & 0xFF, ip >> 16 & 0xFF, ip >> 24 & 0xFF);
}

std::vector<std::uint8_t> BuildFrame(FrameType type, std::uint32_t address,
                                     platform::ByteSpan data) {
    std::vector<std::uint8_t> out = Header(static_cast<std::uint16_t>(type), address, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// User "ab" with password "cd" gives data a, b, space, c, d, 0: six bytes, so the header length is
// 6.
std::vector<std::uint8_t> BuildLoginFrame(std::string_view user, std::string_view password) {
    std::vector<std::uint8_t> data(user.begin(), user.end());
    data.push_back(' ');
    data.insert(data.end(), password.begin(), password.end());
    data.push_back(0);
    return BuildFrame(FrameType::Login, 0, data);
}

// The 16-bit checksum follows the data, but the header's length counts only the data.
std::vector<std::uint8_t> BuildHexBlockFrame(const HexBlock& block) {
    std::vector<std::uint8_t> out = BuildFrame(FrameType::Data, block.address, block.data);
    platform::ByteWriter(out).Le16(BlockChecksum(block.data));
    return out;
}

// The range commit has no address or length fields. It holds the type, then one 8-byte
// start/length pair per file, so two files give 2 + 16 = 18 bytes.
std::vector<std::uint8_t> BuildRangeCommit(const std::vector<HexRange>& ranges) {
    std::vector<std::uint8_t> out;
    platform::ByteWriter writer(out);
    writer.Le16(static_cast<std::uint16_t>(FrameType::Commit));
    for (const HexRange& range : ranges) {
        // A file of which no block got through covers nothing.
        const CommitEntry entry = range.end == 0 ? CommitEntry{} : CommitEntryOf(range);
        writer.Le32(entry.start).Le32(entry.length);
    }
    return out;
}

// No bytes gives an empty reply, which means closed. One to seven bytes give a non-empty reply of
// unknown type. Otherwise the payload is everything after the header, whatever the length field
// says, and text stops at the first NUL.
FramedReply ParseReply(platform::ByteSpan bytes) {
    FramedReply r;
    if (bytes.empty()) {
        return r;
    }
    r.empty = false;
    if (bytes.size() < kHeader) {
        return r; // type stays unknown
    }
    r.type = static_cast<std::uint16_t>(platform::GetLe<2>(bytes, 0));
    r.address = platform::GetLe<4>(bytes, 2);
    r.length = static_cast<std::uint16_t>(platform::GetLe<2>(bytes, 6));
    r.payload.assign(bytes.begin() + kHeader, bytes.end());
    const auto nul = std::find(r.payload.begin(), r.payload.end(), std::uint8_t{0});
    r.text.assign(r.payload.begin(), nul);
    return r;
}

namespace {

// Partial sends are continued; a return of zero or below fails the whole send.
bool SendAll(config::ConfigStream& stream, platform::ByteSpan bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = stream.Send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One reply: up to `waits` waits of `waitMs` for readable data, then what came (a header split by
// the network is completed first); nothing when nothing came in time.
std::optional<FramedReply> ReceiveReply(config::ConfigStream& stream, unsigned waitMs, int waits) {
    // Signals, timeouts and would-block reads each use up one of the waits. The reply returns as
    // soon as eight bytes are in, so its payload holds only what had arrived by then. A close with
    // fewer bytes still parses what came.
    std::vector<std::uint8_t> buffer(kReplyBuffer);
    std::size_t have = 0;
    for (int wait = 0; wait < waits; ++wait) {
        const platform::WaitResult ready = stream.WaitReadable(waitMs);
        if (ready == platform::WaitResult::Failed && stream.LastError() == EINTR) {
            continue; // a signal (Ctrl-C is polled for after the reply)
        }
        if (ready == platform::WaitResult::Failed) {
            return std::nullopt;
        }
        if (ready == platform::WaitResult::TimedOut) {
            continue;
        }
        const long n = stream.ReceiveNow(buffer.data() + have, buffer.size() - have);
        if (n < 0 && stream.WouldBlock()) {
            continue;
        }
        if (n <= 0) {
            return ParseReply(platform::ByteSpan(buffer.data(), have)); // closed
        }
        have += static_cast<std::size_t>(n);
        if (have >= kHeader) {
            return ParseReply(platform::ByteSpan(buffer.data(), have));
        }
    }
    return std::nullopt;
}

} // namespace

bool StreamFramedLink::Send(platform::ByteSpan bytes) {
    return SendAll(stream_, bytes);
}

std::optional<FramedReply> StreamFramedLink::Receive() {
    return ReceiveReply(stream_, waitMs_, waits_);
}

// Sends the last kImageCheckBytes of the image, or the whole image if it is shorter, and returns 1
// when the device agrees. An echo is compared on at most the bytes sent. A mismatch ends with a
// short commit of the file size and kMagicRefused, while a refusal sends an abort.
int ImageCheck(FramedLink& link, const std::filesystem::path& image) {
    const std::optional<std::string> bytes = ReadWhole(image);
    if (!bytes) {
        return kFailed;
    }
    const std::size_t tail = std::min(kImageCheckBytes, bytes->size());
    const auto* last = reinterpret_cast<const std::uint8_t*>(bytes->data()) + bytes->size() - tail;
    if (!link.Send(BuildFrame(FrameType::ImageCheck, 0xFFFFFFFFu, {last, tail}))) {
        return kFailed;
    }
    const std::optional<FramedReply> r = link.Receive();
    if (!r || r->empty) {
        return kFailed;
    }
    switch (r->type) {
    case reply::kRefused:
        SendAbort(link);
        return kFailed;
    case reply::kImageEcho: {
        const std::size_t compared = std::min<std::size_t>(r->length, tail);
        const bool same =
            r->payload.size() >= compared && std::equal(last, last + compared, r->payload.begin());
        if (same) {
            return 1;
        }
        SendShortCommit(link, bytes->size());
        return kMagicRefused;
    }
    case reply::kImageAccepted:
        return 1;
    default:
        return kFailed;
    }
}

int RunFramedTransfer(FramedLink& link, TransferDevice device,
                      const std::vector<std::filesystem::path>& files, Variant variant,
                      ProgressIndicator& progress, const AuthorizeDevice& authorize) {
    if (variant == Variant::Binary && !files.empty()) {
        // The check passed before on a connection of its own; a repeat that fails sends nothing.
        const int check = ImageCheck(link, files.front());
        if (check < 1) {
            return check;
        }
    }
    // The query's reply says whether the device is ready, wants a log-in or refuses.
    if (!link.Send(BuildFrame(FrameType::Query, 0))) {
        return kFailed;
    }
    const std::optional<FramedReply> ready = link.Receive();
    if (!ready || ready->empty) {
        return kFailed;
    }
    if (ready->type == reply::kRefused) {
        SendAbort(link);
        return kFailed;
    }
    if (ready->type == reply::kLoginRequired) {
        const int login = LogIn(link, device, authorize);
        if (login < 1) {
            return login;
        }
    } else if (ready->type != reply::kReady) {
        return kFailed;
    }

    progress.Open();
    int result = kFailed;
    std::optional<int> fileFailure;
    std::vector<HexRange> ranges;
    bool first = true;
    for (const std::filesystem::path& file : files) {
        progress.SetCaption(DownloadCaption(file, device));
        // Before each later file the cancel is cleared, so a cancel during one file does not stop
        // the next at its first poll.
        if (!first) {
            progress.ClearCancel();
        }
        first = false;
        if (variant == Variant::Text) {
            ranges.emplace_back();
            result = SendHexFile(link, file, progress, ranges.back());
        } else {
            result = SendBinaryFile(link, file, progress);
        }
        // The first failure is kept and later files are still sent. For Binary, the returned
        // result is the last file's own result.
        if (result <= 0 && !fileFailure) {
            fileFailure = result;
        }
    }
    if (variant == Variant::Text) {
        // The commit goes out whatever became of the files (the device expects it), but a file
        // that failed or was cancelled stays a failure whatever the device answers.
        const int verdict =
            link.Send(BuildRangeCommit(ranges)) ? CommitVerdict(link.Receive()) : kFailed;
        result = fileFailure ? *fileFailure : verdict;
    }
    progress.Close();
    return result;
}

// Each call opens and closes its own connection; a failed connect returns kFailed before progress
// opens.
int FramedTransfer(const TransferDevice& device, const std::vector<std::filesystem::path>& files,
                   Variant variant, ProgressIndicator& progress, const AuthorizeDevice& authorize,
                   res::UserPrompt& prompt, const config::ConnectionTiming& timing,
                   std::uint16_t port) {
    config::ConfigConnection connection(prompt, timing);
    if (!connection.Connect(device.ipAddress, port)) {
        return kFailed;
    }
    StreamFramedLink link(*connection.stream());
    const int result = RunFramedTransfer(link, device, files, variant, progress, authorize);
    connection.Close();
    return result;
}

} // namespace firmware
