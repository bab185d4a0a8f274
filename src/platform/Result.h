#pragma once
// The one result type of the core: a value, or a failure that names the catalogue text to show
// (its string id, 0 when there is none) and the detail that fills it or says more (a file name,
// an errno text, the failing step). Core functions return it instead of an int plus side state;
// the command layer turns failures into the message boxes, the CLI into stderr lines and exit
// statuses.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Failure {
    int messageId = 0;  // catalogue string id, 0 = none
    std::string detail; // the formatted text or what it is about
    // Bad input (a flag, a file the user named) rather than a device or system failure.
    bool badInput = false;
};

inline Failure Fail(int messageId, std::string detail = {}) {
    return Failure{messageId, std::move(detail), false};
}
inline Failure Fail(std::string detail) {
    return Failure{0, std::move(detail), false};
}
inline Failure BadInput(std::string detail, int messageId = 0) {
    return Failure{messageId, std::move(detail), true};
}

template <class T = void> class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const {
        assert(ok());
        return std::get<0>(state_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Failure> state_;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Failure& failure() const {
        assert(!ok_);
        return failure_;
    }

private:
    Failure failure_;
    bool ok_ = true;
};

} // namespace platform
