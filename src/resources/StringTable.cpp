/*
 * Fills the numbered fields of a catalogue text. A "%" followed by 1 to 9 becomes the argument at
 * that position, so "%2 of %1" with {"a", "b"} gives "b of a". A field past the last argument, and
 * any other "%", stays as written.
 */
#include "resources/StringTable.h"

namespace res {

std::string Fill(int id, std::initializer_list<std::string_view> args) {
    const std::string_view text = Text(id);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const auto field = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && field < args.size()) {
            out += *(args.begin() + field);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace res
