#pragma once
// SIGINT and SIGTERM turned into something a program can wait for: while an ExitSignals lives,
// either signal is noted and makes a pipe readable, so the program leaves through its normal exit
// path (destructors run, borrowed addresses are returned) instead of dying on the spot. The
// previous handlers come back when it is destroyed. One at a time per process.

namespace platform {

class ExitSignals {
public:
    ExitSignals();
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // Readable once a signal came.
    int ReadFd() const;
    // The signal that came (SIGINT, SIGTERM), 0 when none.
    int Caught() const;
    // Waits up to `milliseconds` (-1: without end) for a signal; the signal or 0.
    int Wait(int milliseconds) const;
};

} // namespace platform
