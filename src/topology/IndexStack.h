#pragma once
// A bounded stack of (switch index, slot) pairs, each held as index * 256 + slot. Overflow and
// underflow are reported through the message hook and do not throw.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace topology {

class IndexStack {
public:
    static constexpr std::size_t kCapacity = 500;
    using MessageHook = std::function<void(std::string_view)>;

    explicit IndexStack(MessageHook hook = {}) : hook_(std::move(hook)) {}

    // On a full stack: "Stack overflow error - Possible Data Loss !", the value is dropped.
    void Push(int value);
    // On an empty stack: "Stack is empty! It can't pop...!", the result is 0.
    int Pop();
    void Clear() { size_ = 0; }
    bool IsEmpty() const { return size_ == 0; }
    bool IsFull() const { return size_ == kCapacity; }
    std::size_t Size() const { return size_; }

    static int Pack(std::size_t index, std::size_t slot) {
        return static_cast<int>(index * 256 + slot);
    }

private:
    std::array<int, kCapacity> values_{};
    std::size_t size_ = 0;
    MessageHook hook_;
};

} // namespace topology
