#pragma once
// The simulator's one byte reader/writer: little- and big-endian fields, IPv4 addresses in wire
// order and fixed-room text, at an offset of a buffer or appended to one. The simulator keeps
// this codec of its own so that a misreading shared with the programs under test cannot hide.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

enum class Order { Little, Big };

// The N-byte unsigned field at `p`.
template <std::size_t N, Order order> std::uint32_t Load(const std::uint8_t* p) {
    static_assert(N >= 1 && N <= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t shift = 8 * (order == Order::Little ? i : N - 1 - i);
        value |= static_cast<std::uint32_t>(p[i]) << shift;
    }
    return value;
}

template <std::size_t N, Order order> void Store(std::uint8_t* p, std::uint32_t value) {
    static_assert(N >= 1 && N <= 4);
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t shift = 8 * (order == Order::Little ? i : N - 1 - i);
        p[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(Load<2, Order::Little>(p));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return Load<4, Order::Little>(p);
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return Load<4, Order::Big>(p);
}
// An address as it stands on the wire, kept in wire order (in_addr::s_addr): the first octet
// of the dotted form in the lowest byte of memory.
inline std::uint32_t LoadAddress(const std::uint8_t* p) {
    std::uint32_t wire = 0;
    std::copy_n(p, 4, reinterpret_cast<std::uint8_t*>(&wire));
    return wire;
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t value) {
    Store<4, Order::Little>(p, value);
}
inline void StoreAddress(std::uint8_t* p, std::uint32_t wire) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&wire), 4, p);
}
// The text's first `room` bytes; the rest of the room is left as it is.
inline void StoreText(std::uint8_t* p, std::size_t room, std::string_view text) {
    std::copy_n(text.data(), std::min(room, text.size()), p);
}

// Appends fields to a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}

    ByteWriter& U8(std::uint8_t value) {
        out_.push_back(value);
        return *this;
    }
    ByteWriter& Le16(std::uint16_t value) { return Field<2, Order::Little>(value); }
    ByteWriter& Le32(std::uint32_t value) { return Field<4, Order::Little>(value); }
    ByteWriter& Be16(std::uint16_t value) { return Field<2, Order::Big>(value); }
    ByteWriter& Be32(std::uint32_t value) { return Field<4, Order::Big>(value); }
    ByteWriter& Address(std::uint32_t wire) {
        StoreAddress(Grow(4), wire);
        return *this;
    }
    // Exactly `room` bytes: the text cut to the room, zero-filled.
    ByteWriter& Text(std::string_view text, std::size_t room) {
        StoreText(Grow(room), room, text);
        return *this;
    }
    template <typename Range> ByteWriter& Raw(const Range& bytes) {
        out_.insert(out_.end(), std::begin(bytes), std::end(bytes));
        return *this;
    }
    ByteWriter& Zeros(std::size_t count) {
        Grow(count);
        return *this;
    }

private:
    template <std::size_t N, Order order> ByteWriter& Field(std::uint32_t value) {
        Store<N, order>(Grow(N), value);
        return *this;
    }
    std::uint8_t* Grow(std::size_t count) {
        out_.resize(out_.size() + count, 0);
        return out_.data() + out_.size() - count;
    }

    Bytes& out_;
};

} // namespace sim
