/*
 * Catches SIGINT and SIGTERM while an ExitSignals object lives. The handler records the signal
 * number and writes a byte to a self-pipe, so a loop can poll ReadFd alongside its own descriptors
 * or block in Wait. All state is in file-scope variables shared by every object, and the
 * destructor restores the previous handlers.
 */
#include "platform/ExitSignals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int> caught{0};
int pipeFds[2] = {-1, -1};
struct sigaction previousInt {};
struct sigaction previousTerm {};

extern "C" void OnExitSignal(int signal) {
    caught = signal;
    const char byte = 1;
    // The handler only stores and writes. The pipe is non-blocking, so a full pipe cannot stall
    // the handler, and a failed write still leaves caught set.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
}

} // namespace

ExitSignals::ExitSignals() {
    caught = 0;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // With fd -1 the handler's write fails and poll ignores the entry, so Wait still returns
        // at its timeout or when a signal interrupts it.
        pipeFds[0] = pipeFds[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

ExitSignals::~ExitSignals() {
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    for (int& fd : pipeFds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

int ExitSignals::ReadFd() const {
    return pipeFds[0];
}

int ExitSignals::Caught() const {
    return caught;
}

int ExitSignals::Wait(int milliseconds) const {
    if (caught == 0) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // Retries only when poll is interrupted by some other signal; a timeout returns 0.
        while (::poll(&p, 1, milliseconds) < 0 && caught == 0) {
        }
    }
    return caught;
}

} // namespace platform
