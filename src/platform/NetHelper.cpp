/*
 * Both ends of the helper protocol over a SOCK_SEQPACKET socket pair: each message is one whole
 * text request or answer, with at most one descriptor passed alongside as SCM_RIGHTS data. On the
 * helper's side, ServeHelperRequests reads a message and hands it to Server::Answer, which parses
 * and checks it before calling the PrivilegedOps it was given; the loop then writes back the
 * answer. Server also keeps the borrowed addresses so they are returned when the loop ends. On the
 * programs' side, HelperClient::Start spawns the helper with its end on descriptor 3, and each
 * operation formats a request, sends it through Ask under a mutex and turns the answer back into a
 * Result.
 */
#include "platform/NetHelper.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The spawned helper receives this process's environment through posix_spawn.
extern char** environ;

namespace platform {
namespace {

// Upper bound on one received message; a longer one is truncated by the kernel and then rejected
// through MSG_TRUNC.
constexpr std::size_t kMaxMessage = 512;
// More than a program ever borrows at once (one per subnet it reaches).
constexpr std::size_t kMaxBorrowed = 16;
constexpr char kHelperName[] = "portelle-netpriv";

// Sends the text as one record, and passFd (when not negative) as a single SCM_RIGHTS descriptor;
// the peer gets its own copy, so the caller still owns and closes passFd. True only when the whole
// text went out.
bool SendMessage(int fd, const std::string& text, int passFd) {
    iovec part{const_cast<char*>(text.data()), text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Sized and aligned for exactly one int, and attached only when there is a descriptor to pass,
    // so a plain request carries no control data.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &passFd, sizeof passFd);
    }
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // process.
    return ::sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One message; false at the end of the stream or on an error. A passed descriptor lands in
// `passed`, any further ones are closed.
bool ReceiveMessage(int fd, std::string& text, UniqueFd& passed) {
    char buffer[kMaxMessage];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for four descriptors, so a peer sending a few too many still gets through: the extras
    // are closed below instead of the message being cut with MSG_CTRUNC.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec so none leaks into a program
        // started later; EINTR is retried.
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Descriptors are collected before the result is checked, so any that came with a rejected
    // message are still owned and closed rather than lost.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // Example: a header carrying two descriptors has cmsg_len = CMSG_LEN(0) + 2 * sizeof(int),
        // giving count 2; only the first is kept.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
            if (!passed.valid()) {
                passed = UniqueFd(received);
            } else {
                ::close(received);
            }
        }
    }
    // n == 0 means the peer closed its end; a truncated text or control part counts as a broken
    // stream rather than a half request.
    if (n <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        return false;
    }
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// Every refusal is sent as "fail " plus the reason, which Ask strips again on the programs' side.
std::string Failed(const std::string& why) {
    return "fail " + why;
}

// An address a borrow may use: none of the special ones.
bool Borrowable(Ipv4 address) {
    const std::uint32_t host = ntohl(address);
    const std::uint32_t first = host >> 24;
    return host != 0 && host != 0xFFFFFFFFu && first != 0 && first != 127 && first < 224;
}

// Request checker and dispatcher of the helper. It remembers each (interface index, address,
// prefix) it added, so that remove stays limited to those and the destructor can return them.
class Server {
public:
    explicit Server(PrivilegedOps& ops) : ops_(ops) {}

    // Runs when ServeHelperRequests returns, after the peer closed the socket or a send failed;
    // removal failures are ignored because nobody is left to tell.
    ~Server() {
        for (const auto& [index, address, prefix] : borrowed_) {
            (void)ops_.RemoveAddress(index, address, prefix);
        }
    }

    // Returns the answer text and may set reply to a descriptor to pass back. passed is the
    // descriptor that came with the request and is closed when this returns. Each branch needs
    // exactly its fields and no trailing word (see End), so "icmp x" is a bad request.
    std::string Answer(const std::string& request, UniqueFd passed, UniqueFd& reply) {
        std::istringstream in(request);
        std::string verb;
        in >> verb;
        if (verb == "icmp") {
            if (!End(in)) {
                return Failed("bad request");
            }
            Result<UniqueFd> raw = ops_.OpenRawIcmp();
            if (!raw) {
                return Failed(raw.failure().detail);
            }
            // The raw socket is handed to the program, which then uses it without holding the
            // capability itself.
            reply = std::move(*raw);
            return "ok";
        }
        if (verb == "rcvbuf") {
            long bytes = 0;
            // Reading into a long lets an oversized number fail the range check
            // 1..kHelperMaxReceiveBuffer, which keeps the later int cast in range.
            if (!(in >> bytes) || !End(in) || bytes <= 0 || bytes > kHelperMaxReceiveBuffer) {
                return Failed("bad request");
            }
            // The option is set on the descriptor received here, which refers to the same socket
            // as the program's descriptor, so the program's socket gets the larger buffer.
            if (!passed.valid() || !IsUdpSocket(passed.get())) {
                return Failed("the receive buffer is enlarged for UDP sockets only");
            }
            Result<void> forced = ops_.ForceReceiveBuffer(passed.get(), static_cast<int>(bytes));
            return forced ? "ok" : Failed(forced.failure().detail);
        }

        // All other verbs start with a positive interface index and an IPv4 address; an unknown
        // verb that has these fields and a prefix falls through to the bad request at the end.
        int index = 0;
        std::string addressText;
        if (!(in >> index >> addressText) || index <= 0) {
            return Failed("bad request");
        }
        const std::optional<Ipv4> address = ParseIpv4(addressText);
        if (!address) {
            return Failed("bad request");
        }
        if (verb == "forget") {
            if (!End(in)) {
                return Failed("bad request");
            }
            Result<void> done = ops_.ForgetNeighbour(index, *address);
            return done ? "ok" : Failed(done.failure().detail);
        }
        if (verb == "arp") {
            std::string senderText;
            ArpTiming timing;
            long spacing = 0;
            long linger = 0;
            // These limits bound how long one request holds the helper: at worst 10 tries, with 9
            // spacings of 5000 ms and a linger of 5000 ms, or about 50 s.
            if (!(in >> senderText >> timing.tries >> spacing >> linger) || !End(in) ||
                timing.tries < 1 || timing.tries > 10 || spacing < 0 || spacing > 5000 ||
                linger < 0 || linger > 5000) {
                return Failed("bad request");
            }
            const std::optional<Ipv4> sender = ParseIpv4(senderText);
            if (!sender) {
                return Failed("bad request");
            }
            timing.spacing = std::chrono::milliseconds(spacing);
            timing.linger = std::chrono::milliseconds(linger);
            auto mac = ops_.ArpRequest(index, *address, *sender, timing);
            if (!mac) {
                return Failed(mac.failure().detail);
            }
            // The outer check is the call's success; the inner optional is empty when nobody
            // answered, which is sent as "ok none".
            return *mac ? "ok " + FormatMac(**mac) : "ok none";
        }
        int prefix = 0;
        if (!(in >> prefix) || !End(in) || prefix < 1 || prefix > 32) {
            return Failed("bad request");
        }
        // The prefix is part of the key, so an address is returned only with the prefix it was
        // borrowed with.
        const auto key = std::make_tuple(index, *address, prefix);
        if (verb == "add") {
            if (!Borrowable(*address)) {
                return Failed(FormatIpv4(*address) + " is no address to borrow");
            }
            // Counts addresses still held; a successful remove frees a slot.
            if (borrowed_.size() >= kMaxBorrowed) {
                return Failed("cannot borrow more than " + std::to_string(kMaxBorrowed) +
                              " addresses at once");
            }
            // An address another host answers for is not taken from it, whatever the program
            // checked before asking.
            auto claimed = ops_.ArpRequest(index, *address, 0, ArpTiming{});
            // The request is a probe with sender 0 and default timing; any MAC in a reply refuses
            // the borrow.
            if (!claimed) {
                return Failed(claimed.failure().detail);
            }
            if (*claimed) {
                return Failed("cannot borrow " + FormatIpv4(*address) + ": " +
                              FormatMac(**claimed) + " answers for it");
            }
            auto added = ops_.AddAddress(index, *address, prefix);
            if (!added) {
                return Failed(added.failure().detail);
            }
            // Only a fresh addition enters borrowed_: an address that already existed is not this
            // helper's to remove later.
            switch (*added) {
            case AddressAdd::Added:
                borrowed_.insert(key);
                return "ok added";
            case AddressAdd::AlreadyExists:
                return "ok exists";
            case AddressAdd::Refused:
                return "ok refused";
            }
        }
        if (verb == "remove") {
            // Only what this helper borrowed: it must not become a way to take the host's own
            // addresses away.
            if (borrowed_.count(key) == 0 && !OnInterface(index, *address)) {
                return "ok"; // already gone (returned when the program that borrowed it ended)
            }
            if (borrowed_.count(key) == 0) {
                return Failed("needs the CAP_NET_ADMIN capability to remove the address " +
                              FormatIpv4(*address) + "/" + std::to_string(prefix) + " (" +
                              kHelperName + " returns only the addresses it borrowed itself)");
            }
            // The key is dropped only after a successful removal, so a failed one can be retried
            // and is still tried again by the destructor.
            Result<void> removed = ops_.RemoveAddress(index, *address, prefix);
            if (!removed) {
                return Failed(removed.failure().detail);
            }
            borrowed_.erase(key);
            return "ok";
        }
        return Failed("bad request");
    }

private:
    // True when nothing but whitespace is left in the request.
    static bool End(std::istringstream& in) {
        std::string rest;
        return !(in >> rest);
    }

    // Compares against sin_addr, which is in network order like Ipv4 values here; the loop stops
    // at the first match.
    static bool OnInterface(int index, Ipv4 address) {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            return true; // unknown: assume it is there
        }
        bool found = false;
        for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
                continue;
            }
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // if_nametoindex gives 0 for an unknown name, which never matches because index was
            // checked to be positive.
            found = in->sin_addr.s_addr == address &&
                    static_cast<int>(::if_nametoindex(entry->ifa_name)) == index;
        }
        ::freeifaddrs(list);
        return found;
    }

    // Both queries must succeed, and only IPv4 or IPv6 datagram sockets qualify.
    static bool IsUdpSocket(int fd) {
        int domain = 0;
        int type = 0;
        socklen_t length = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
            return false;
        }
        length = sizeof type;
        return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
               (domain == AF_INET || domain == AF_INET6) && type == SOCK_DGRAM;
    }

    PrivilegedOps& ops_;
    std::set<std::tuple<int, Ipv4, int>> borrowed_;
};

} // namespace

// Answers one request per message until a receive or send fails, then returns the count; the
// Server goes out of scope there and returns the borrowed addresses. Example: three answered
// requests followed by the peer closing gives 3.
int ServeHelperRequests(int fd, PrivilegedOps& ops) {
    Server server(ops);
    int answered = 0;
    for (;;) {
        std::string request;
        UniqueFd passed;
        if (!ReceiveMessage(fd, request, passed)) {
            return answered;
        }
        UniqueFd reply;
        // passed is moved in, so it is closed inside Answer; reply lives until the send has
        // duplicated it to the peer and is closed at the end of the iteration.
        const std::string answer = server.Answer(request, std::move(passed), reply);
        if (!SendMessage(fd, answer, reply.valid() ? reply.get() : -1)) {
            return answered;
        }
        ++answered;
    }
}

HelperClient::HelperClient(UniqueFd fd, pid_t child) : fd_(std::move(fd)), child_(child) {}

HelperClient::~HelperClient() {
    // Closing the socket tells the helper to return what it borrowed and end.
    fd_ = UniqueFd();
    // The socket is closed before waiting: the helper ends only after it sees the closed socket,
    // so waiting first would block forever.
    if (child_ > 0) {
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Both socket ends are close-on-exec. The parent keeps pair[0], and theirs is closed when this
// returns, so the helper holds the only other end and sees the stream end when the client closes
// its end. Returns null when the program is missing, the pair cannot be made or the spawn fails;
// the error_code form of exists does not throw.
std::unique_ptr<HelperClient> HelperClient::Start(const std::filesystem::path& program) {
    std::error_code error;
    if (program.empty() || !std::filesystem::exists(program, error)) {
        return nullptr;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return nullptr;
    }
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto descriptor 3 clears close-on-exec there; everything else of ours stays closed.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The helper ignores the signals meant for the program (Ctrl-C goes to the whole process
    // group): it ends when the program's end closes the socket, after returning the addresses.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGQUIT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    // A blocked signal mask is inherited across the exec, so these signals stay blocked in the
    // helper unless it changes its mask.
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn reports failure through its return value, not through errno.
    const int rc = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        return nullptr;
    }
    return std::make_unique<HelperClient>(std::move(ours), child);
}

// One request and one answer under mutex_, so threads cannot interleave on the socket and take
// each other's answers. After a failed receive fd_ is dropped, so every later call fails at once.
// Parsing: "ok" gives empty text, "ok X" gives X, "fail X" gives X, and any other text is kept
// whole with ok false.
Result<HelperClient::Answer> HelperClient::Ask(const std::string& request, int passFd) {
    std::lock_guard lock(mutex_);
    const std::string broken = std::string("the helper ") + kHelperName + " did not answer";
    if (!fd_.valid() || !SendMessage(fd_.get(), request, passFd)) {
        return Fail(broken);
    }
    Answer answer;
    std::string text;
    if (!ReceiveMessage(fd_.get(), text, answer.fd)) {
        fd_ = UniqueFd();
        return Fail(broken);
    }
    if (text == "ok" || text.rfind("ok ", 0) == 0) {
        answer.ok = true;
        answer.text = text.size() > 3 ? text.substr(3) : std::string();
    } else {
        answer.text = text.rfind("fail ", 0) == 0 ? text.substr(5) : text;
    }
    return answer;
}

// Sends the six fields in the order Server::Answer reads them, with spacing and linger as
// millisecond counts. "none" becomes an empty optional; anything else must parse as a MAC.
Result<std::optional<Mac>> HelperClient::ArpRequest(int interfaceIndex, Ipv4 target, Ipv4 sender,
                                                    const ArpTiming& timing) {
    auto answer =
        Ask("arp " + std::to_string(interfaceIndex) + " " + FormatIpv4(target) + " " +
            FormatIpv4(sender) + " " + std::to_string(timing.tries) + " " +
            std::to_string(timing.spacing.count()) + " " + std::to_string(timing.linger.count()));
    if (!answer) {
        return answer.failure();
    }
    if (!answer->ok) {
        return Fail(answer->text);
    }
    if (answer->text == "none") {
        return std::optional<Mac>();
    }
    const auto mac = ParseMac(answer->text);
    if (!mac) {
        return Fail("the helper answered " + answer->text);
    }
    return std::optional<Mac>(*mac);
}

// "added" and "exists" map to their values; any other ok text, such as "refused", maps to Refused.
Result<AddressAdd> HelperClient::AddAddress(int interfaceIndex, Ipv4 address, int prefix) {
    auto answer = Ask("add " + std::to_string(interfaceIndex) + " " + FormatIpv4(address) + " " +
                      std::to_string(prefix));
    if (!answer) {
        return answer.failure();
    }
    if (!answer->ok) {
        return Fail(answer->text);
    }
    if (answer->text == "added") {
        return AddressAdd::Added;
    }
    if (answer->text == "exists") {
        return AddressAdd::AlreadyExists;
    }
    return AddressAdd::Refused;
}

// An ok answer includes the helper's already-gone case, so removing twice succeeds.
Result<void> HelperClient::RemoveAddress(int interfaceIndex, Ipv4 address, int prefix) {
    auto answer = Ask("remove " + std::to_string(interfaceIndex) + " " + FormatIpv4(address) + " " +
                      std::to_string(prefix));
    if (!answer) {
        return answer.failure();
    }
    return answer->ok ? Result<void>() : Fail(answer->text);
}

Result<void> HelperClient::ForgetNeighbour(int interfaceIndex, Ipv4 address) {
    auto answer = Ask("forget " + std::to_string(interfaceIndex) + " " + FormatIpv4(address));
    if (!answer) {
        return answer.failure();
    }
    return answer->ok ? Result<void>() : Fail(answer->text);
}

// The socket arrives as the descriptor passed with the answer; an ok answer without one is a
// failure.
Result<UniqueFd> HelperClient::OpenRawIcmp() {
    auto answer = Ask("icmp");
    if (!answer) {
        return answer.failure();
    }
    if (!answer->ok) {
        return Fail(answer->text);
    }
    if (!answer->fd.valid()) {
        return Fail(std::string("the helper ") + kHelperName + " passed no socket");
    }
    return std::move(answer->fd);
}

// fd is passed along and stays open here; the helper works on its own copy of it.
Result<void> HelperClient::ForceReceiveBuffer(int fd, int bytes) {
    auto answer = Ask("rcvbuf " + std::to_string(bytes), fd);
    if (!answer) {
        return answer.failure();
    }
    return answer->ok ? Result<void>() : Fail(answer->text);
}

// Empty when the executable's folder is unknown. Otherwise it gives the path beside the executable
// if that exists, else the normalized libexec path, which is not checked here; Start checks it.
std::filesystem::path HelperProgram() {
    const std::filesystem::path folder = ExecutableDirectory();
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    const auto beside = folder / kHelperName;
    if (std::filesystem::exists(beside, error)) {
        return beside;
    }
    return (folder / ".." / "libexec" / "portelle" / kHelperName).lexically_normal();
}

} // namespace platform
