#pragma once
// How the core talks to the user: one small interface. The Qt front end shows real message
// boxes, the CLI answers from its flags and prints, tests use ScriptedPrompt, which records every
// text and answers from a script.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace res {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // A modal message; returns the button the user chose.
    virtual Answer Message(std::string_view text, Icon icon = Icon::Warning,
                           Buttons buttons = Buttons::Ok) = 0;
};

// Records every message and answers from a queue (Ok / Yes when the queue is empty).
class ScriptedPrompt final : public UserPrompt {
public:
    struct Shown {
        std::string text;
        Icon icon;
        Buttons buttons;
    };

    Answer Message(std::string_view text, Icon icon, Buttons buttons) override {
        shown.push_back({std::string(text), icon, buttons});
        if (!answers.empty()) {
            const Answer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes
                                                                            : Answer::Ok;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& s : shown) {
            texts.push_back(s.text);
        }
        return texts;
    }

    std::vector<Shown> shown;
    std::deque<Answer> answers;
};

} // namespace res
