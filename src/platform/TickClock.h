#pragma once
// The 32-bit millisecond tick count. Times are compared by unsigned difference, so arithmetic
// survives the counter's wrap-around. The clock is an interface so tests can run time forward.

#include <atomic>
#include <cstdint>

namespace platform {

using Tick = std::uint32_t;

// Milliseconds from `since` to `now`, correct across one wrap of the counter.
constexpr Tick Elapsed(Tick since, Tick now) {
    return static_cast<Tick>(now - since);
}

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual Tick Now() const = 0;
};

// The monotonic system clock, truncated to 32 bits.
class SystemTickClock final : public TickClock {
public:
    Tick Now() const override;
};

// A clock that moves only when told to.
class ManualTickClock final : public TickClock {
public:
    explicit ManualTickClock(Tick start = 0) : now_(start) {}
    Tick Now() const override { return now_.load(); }
    void Advance(Tick milliseconds) { now_.fetch_add(milliseconds); }
    void Set(Tick value) { now_.store(value); }

private:
    std::atomic<Tick> now_;
};

} // namespace platform
