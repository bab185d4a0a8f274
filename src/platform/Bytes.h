#pragma once
// The one byte codec of the product: little- and big-endian fields and fixed text fields, read
// from and written to byte buffers by explicit offset. Every wire codec (management frames, the
// configuration items, switch discovery) is written over these, never with memcpy of a struct.
//
// Get*/Put* work at an offset into a span and leave the bounds to the caller's named offsets;
// ByteReader is a cursor over foreign bytes that never reads past the end (a short read gives 0
// and marks the reader failed); ByteWriter appends to a vector.

#include "platform/Address.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

// Fixed-width unsigned fields of N bytes (1..4) at `at`.
template <std::size_t N> constexpr std::uint32_t GetLe(ByteSpan in, std::size_t at) {
    static_assert(N >= 1 && N <= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    }
    return value;
}
template <std::size_t N> constexpr std::uint32_t GetBe(ByteSpan in, std::size_t at) {
    static_assert(N >= 1 && N <= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        value = (value << 8) | in[at + i];
    }
    return value;
}
template <std::size_t N>
constexpr void PutLe(MutableByteSpan out, std::size_t at, std::uint32_t v) {
    static_assert(N >= 1 && N <= 4);
    for (std::size_t i = 0; i < N; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
template <std::size_t N>
constexpr void PutBe(MutableByteSpan out, std::size_t at, std::uint32_t v) {
    static_assert(N >= 1 && N <= 4);
    for (std::size_t i = 0; i < N; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
    }
}

constexpr std::uint16_t GetLe16(ByteSpan in, std::size_t at) {
    return static_cast<std::uint16_t>(GetLe<2>(in, at));
}
constexpr std::uint32_t GetLe32(ByteSpan in, std::size_t at) {
    return GetLe<4>(in, at);
}
constexpr std::uint16_t GetBe16(ByteSpan in, std::size_t at) {
    return static_cast<std::uint16_t>(GetBe<2>(in, at));
}
constexpr std::uint32_t GetBe32(ByteSpan in, std::size_t at) {
    return GetBe<4>(in, at);
}
constexpr void PutLe16(MutableByteSpan out, std::size_t at, std::uint16_t v) {
    PutLe<2>(out, at, v);
}
constexpr void PutLe32(MutableByteSpan out, std::size_t at, std::uint32_t v) {
    PutLe<4>(out, at, v);
}
constexpr void PutBe16(MutableByteSpan out, std::size_t at, std::uint16_t v) {
    PutBe<2>(out, at, v);
}
constexpr void PutBe32(MutableByteSpan out, std::size_t at, std::uint32_t v) {
    PutBe<4>(out, at, v);
}

// An IPv4 address in wire order (the four octets as they stand) and a MAC address.
constexpr Ipv4 GetIpv4(ByteSpan in, std::size_t at) {
    return MakeIpv4(in[at], in[at + 1], in[at + 2], in[at + 3]);
}
constexpr void PutIpv4(MutableByteSpan out, std::size_t at, Ipv4 address) {
    PutLe<4>(out, at, address); // MakeIpv4 keeps the first octet in the lowest byte
}
inline Mac GetMac(ByteSpan in, std::size_t at) {
    Mac mac{};
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), mac.size(), mac.begin());
    return mac;
}
inline void PutMac(MutableByteSpan out, std::size_t at, const Mac& mac) {
    std::copy(mac.begin(), mac.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A text field of `width` bytes at `at`: the bytes up to the first NUL, never beyond the field.
inline std::string_view GetText(ByteSpan in, std::size_t at, std::size_t width) {
    const auto field = in.subspan(at, width);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return {reinterpret_cast<const char*>(field.data()),
            static_cast<std::size_t>(end - field.begin())};
}
// Writes `text` into a field of `width` bytes, zero-filling the rest; at most width - 1 bytes of
// text when `terminated` (the field keeps a NUL), else up to width.
inline void PutText(MutableByteSpan out, std::size_t at, std::size_t width, std::string_view text,
                    bool terminated = true) {
    const auto field = out.subspan(at, width);
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t room = terminated && width > 0 ? width - 1 : width;
    std::copy_n(text.begin(), std::min(text.size(), room), field.begin());
}

// A cursor over foreign bytes. Reads past the end give 0 (or an empty text) and set failed().
class ByteReader {
public:
    explicit ByteReader(ByteSpan in) : in_(in) {}

    std::uint8_t U8() { return static_cast<std::uint8_t>(Take<1>(false)); }
    std::uint16_t Le16() { return static_cast<std::uint16_t>(Take<2>(false)); }
    std::uint32_t Le32() { return Take<4>(false); }
    std::uint16_t Be16() { return static_cast<std::uint16_t>(Take<2>(true)); }
    std::uint32_t Be32() { return Take<4>(true); }
    Ipv4 Ip() { return Take<4>(false); } // wire order: the first octet is the lowest byte
    Mac MacAddress() {
        Mac mac{};
        const ByteSpan bytes = Bytes(mac.size());
        if (bytes.size() == mac.size()) {
            std::copy(bytes.begin(), bytes.end(), mac.begin());
        }
        return mac;
    }
    // `count` raw bytes (fewer, and failed(), when the input ends first).
    ByteSpan Bytes(std::size_t count) {
        const std::size_t n = std::min(count, remaining());
        const ByteSpan out = in_.subspan(pos_, n);
        pos_ += n;
        failed_ = failed_ || n < count;
        return out;
    }
    // A fixed text field of `width` bytes (see GetText).
    std::string_view Text(std::size_t width) {
        const ByteSpan field = Bytes(width);
        return GetText(field, 0, field.size());
    }
    void Skip(std::size_t count) { Bytes(count); }

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return in_.size() - pos_; }
    bool failed() const { return failed_; }

private:
    template <std::size_t N> std::uint32_t Take(bool bigEndian) {
        if (remaining() < N) {
            pos_ = in_.size();
            failed_ = true;
            return 0;
        }
        const std::uint32_t v = bigEndian ? GetBe<N>(in_, pos_) : GetLe<N>(in_, pos_);
        pos_ += N;
        return v;
    }

    ByteSpan in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Appends fields to a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    ByteWriter& U8(std::uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    ByteWriter& Le16(std::uint16_t v) { return Append<2>(v, false); }
    ByteWriter& Le32(std::uint32_t v) { return Append<4>(v, false); }
    ByteWriter& Be16(std::uint16_t v) { return Append<2>(v, true); }
    ByteWriter& Be32(std::uint32_t v) { return Append<4>(v, true); }
    ByteWriter& Ip(Ipv4 address) { return Append<4>(address, false); }
    ByteWriter& MacAddress(const Mac& mac) { return Bytes(mac); }
    ByteWriter& Bytes(ByteSpan bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A fixed text field of `width` bytes (see PutText).
    ByteWriter& Text(std::string_view text, std::size_t width, bool terminated = true) {
        const std::size_t at = out_.size();
        out_.resize(at + width);
        PutText(out_, at, width, text, terminated);
        return *this;
    }

private:
    template <std::size_t N> ByteWriter& Append(std::uint32_t v, bool bigEndian) {
        const std::size_t at = out_.size();
        out_.resize(at + N);
        if (bigEndian) {
            PutBe<N>(out_, at, v);
        } else {
            PutLe<N>(out_, at, v);
        }
        return *this;
    }

    std::vector<std::uint8_t>& out_;
};

} // namespace platform
