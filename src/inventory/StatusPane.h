#pragma once
// The message pane of the main window's status bar and its "Ready" rule: the pane keeps the
// device count text ("Ready, Total %d devices") and shows it whenever it would show a text that
// begins with "Ready"; any other text (a command prompt, an error) stays until the next "Ready".

#include <string>
#include <string_view>

namespace inventory {

class StatusPane {
public:
    // The list posts its row count: the kept text becomes the count text; it replaces the shown
    // text only while that begins with "Ready".
    void PostCount(int count);
    // A negative count posted with a string id: that string is shown instead.
    void PostString(int stringId);
    // The pane is about to show `text` (the idle "Ready", a prompt, a message).
    void Show(std::string_view text);

    const std::string& text() const { return shown_; }
    const std::string& kept() const { return kept_; }

    static bool IsReadyText(std::string_view text);

private:
    std::string kept_;
    std::string shown_;
};

} // namespace inventory
