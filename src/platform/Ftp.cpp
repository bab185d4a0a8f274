/*
 * Classifies log-in refusals, escapes remote names into FTP URL paths and implements FtpClient
 * over libcurl. Connect builds a fresh easy handle, sets every option once and runs a request with
 * no body against the base URL, so only the log-in takes place. Put reuses that handle and its
 * cached control connection, changing only the URL and the upload options for each file. A debug
 * callback watches the control channel, noting the last command sent and whether a 230 reply came,
 * and Connect uses these to tell a log-in refusal from other failures. Close frees the handle and
 * runs before every Connect and in the destructor.
 */
#include "platform/Ftp.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace platform {

// Only reply 530 counts as a wrong name or password, and only for USER or PASS. Any other code,
// such as 332 (an account wanted) or 421, and any other command give LoginFailed.
FtpConnect ClassifyLoginRefusal(const std::string& lastCommand, long replyCode) {
    // 530 is "not logged in": the server refused the name or the password it was just given.
    if (replyCode == 530 && lastCommand == "USER") {
        return FtpConnect::WrongUserName;
    }
    if (replyCode == 530 && lastCommand == "PASS") {
        return FtpConnect::WrongPassword;
    }
    return FtpConnect::LoginFailed;
}

// Letters, digits, "-", ".", "_", "~" and the separator "/" pass unchanged, and every other byte
// becomes %XX in upper-case hex. "my file.bin" becomes "my%20file.bin".
std::string FtpUrlPath(const std::string& remote) {
    std::string path;
    std::size_t start = 0;
    if (!remote.empty() && remote.front() == '/') {
        path = "%2F"; // an absolute path, sent as it stands
        start = 1;
    }
    // An empty name, a lone "/", or a name ending in "/" names a folder rather than a file. It
    // gives the empty result that Put takes as a refusal.
    if (start >= remote.size() || remote.back() == '/') {
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = start; i < remote.size(); ++i) {
        const auto c = static_cast<unsigned char>(remote[i]);
        if (c < 0x20 || c == 0x7F) {
            return {};
        }
        if (c == '/' || std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            path += static_cast<char>(c);
        } else {
            path += '%';
            path += kHex[c >> 4];
            path += kHex[c & 0xF];
        }
    }
    return path;
}

namespace {

// curl_global_init must run once, before the first handle, and is not thread-safe. call_once lets
// every client's constructor share that single call.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlFtpClient final : public FtpClient {
public:
    explicit CurlFtpClient(FtpTimeouts timeouts) : timeouts_(timeouts) { GlobalInit(); }
    ~CurlFtpClient() override { Close(); }
    CurlFtpClient(const CurlFtpClient&) = delete;
    CurlFtpClient& operator=(const CurlFtpClient&) = delete;

    FtpConnect Connect(const FtpTarget& target) override {
        // Any earlier session is closed first, so a second Connect starts over with a new handle.
        Close();
        curl_ = curl_easy_init();
        if (curl_ == nullptr) {
            return FtpConnect::Failed;
        }
        base_ = "ftp://" + target.host + ":" + std::to_string(target.port) + "/";
        // NOSIGNAL stops libcurl from using signals for its time-outs, so no signal handler of the
        // process is disturbed.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
        // libcurl copies string options, so `target` may go away once Connect returns.
        curl_easy_setopt(curl_, CURLOPT_USERNAME, target.userName.c_str());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, target.password.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connectMs);
        curl_easy_setopt(curl_, CURLOPT_ACCEPTTIMEOUT_MS, timeouts_.acceptMs);
        // A limit of 1 byte per second over stallSeconds fails a transfer that moves nothing for
        // that long. The response time-out bounds each wait for a server reply in the same way.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, timeouts_.stallSeconds);
        curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts_.stallSeconds);
        // Active mode: the server opens the data connection to the address our control
        // connection leaves from.
        curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-");
        // Transfers are binary. NOCWD sends the full path in a single command instead of changing
        // folder one component at a time.
        curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        // VERBOSE is needed for libcurl to call the debug function at all, and Trace is what sees
        // the commands and replies.
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlFtpClient::Trace);
        curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);

        // The log-in alone: no file is named, nothing is transferred. The connection stays in
        // the handle's cache for the uploads that follow.
        lastCommand_.clear();
        loggedIn_ = false;
        curl_easy_setopt(curl_, CURLOPT_URL, base_.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        const CURLcode code = curl_easy_perform(curl_);
        if (code == CURLE_OK) {
            return FtpConnect::Connected;
        }
        long reply = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply);
        // A failure counts as a log-in refusal only when no 230 reply has come yet and the last
        // command sent was part of the log-in. Then any reply of 300 or more is the server
        // refusing it. For example, PASS answered with 530 gives WrongPassword.
        const bool inLogin = !loggedIn_ && (lastCommand_ == "USER" || lastCommand_ == "PASS" ||
                                            lastCommand_ == "ACCT");
        // The reply code is read before Close frees the handle, and lastCommand_ outlives Close.
        // That way every result other than Connected leaves the client closed.
        Close();
        // CURLE_LOGIN_DENIED counts as a refusal whatever command went last.
        if (code == CURLE_LOGIN_DENIED || (inLogin && reply >= 300)) {
            return ClassifyLoginRefusal(lastCommand_, reply);
        }
        return FtpConnect::Failed;
    }

    bool Put(const std::filesystem::path& local, const std::string& remote) override {
        // Without a successful Connect there is no handle, and Put fails.
        if (curl_ == nullptr) {
            return false;
        }
        const std::string path = FtpUrlPath(remote);
        if (path.empty()) {
            return false;
        }
        std::FILE* file = std::fopen(local.c_str(), "rb");
        if (file == nullptr) {
            return false;
        }
        struct stat status {};
        // fstat on the opened stream makes sure it is a regular file and gives the size that
        // libcurl announces for the upload.
        if (::fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
            std::fclose(file);
            return false;
        }
        const std::string url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        // With no read callback set, libcurl reads this FILE* with fread.
        curl_easy_setopt(curl_, CURLOPT_READDATA, file);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(status.st_size));
        const CURLcode code = curl_easy_perform(curl_);
        // The upload options are reset after each transfer, so the handle does not keep pointing
        // at a stream that is about to be closed.
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
        std::fclose(file);
        return code == CURLE_OK;
    }

    void Close() override {
        if (curl_ != nullptr) {
            curl_easy_cleanup(curl_); // sends QUIT on a cached connection and closes it
            curl_ = nullptr;
        }
    }

private:
    // Follows the control connection: which command went last, and whether the log-in ended.
    // Passwords pass through here but are not kept.
    static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        // Outgoing header data is a command line. Only its leading letters are kept, upper-cased,
        // so "PASS word\r\n" gives "PASS" and the password is dropped.
        auto* client = static_cast<CurlFtpClient*>(self);
        if (type == CURLINFO_HEADER_OUT) {
            std::string command;
            for (size_t i = 0; i < size && std::isalpha(static_cast<unsigned char>(data[i])); ++i) {
                command += static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
            }
            client->lastCommand_ = command;
        } else if (type == CURLINFO_HEADER_IN && size >= 4 && data[0] == '2' && data[1] == '3' &&
                   data[2] == '0' && data[3] == ' ') {
            // A reply starting with "230 " means logged in. From then on, Connect no longer treats
            // a failure as a log-in refusal.
            client->loggedIn_ = true;
        }
        // libcurl's debug callback must return 0.
        return 0;
    }

    FtpTimeouts timeouts_;
    // Owned easy handle, null while closed. Only Connect and Close change it.
    CURL* curl_ = nullptr;
    std::string base_;
    std::string lastCommand_;
    bool loggedIn_ = false;
};

} // namespace

// Each call makes an independent client with its own handle, while the global initialisation
// happens once for all of them.
std::unique_ptr<FtpClient> MakeCurlFtpClient(FtpTimeouts timeouts) {
    return std::make_unique<CurlFtpClient>(timeouts);
}

} // namespace platform
