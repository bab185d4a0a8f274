#pragma once
// Text fields of fixed capacity, as records and files hold them: NUL-terminated bytes, zero after
// the text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

template <std::size_t N> using TextField = std::array<char, N>;

// The text of a field up to its NUL (the whole field when it has none).
template <std::size_t N> std::string_view FieldText(const TextField<N>& field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

// Copies the text up to its first NUL, at most N-1 bytes so the field stays NUL-terminated; the
// rest is zero.
template <std::size_t N> void SetFieldText(TextField<N>& field, std::string_view text) {
    field.fill('\0');
    text = text.substr(0, text.find('\0'));
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

} // namespace platform
