#pragma once
// How a command fills a dialog and learns what the user chose. The command hands the form its
// starting state and the rule of its OK button; the form shows the state, and on OK asks the rule,
// which judges what the form holds (and stores or tells what the command's sequence says). An
// accepted OK closes the form; a refused one leaves it open with the focus where the rule says.
//
// The window's forms are dialogs; portelle-cli's take the state from its flags and press OK once;
// tests script what the user types.

#include <functional>
#include <utility>
#include <vector>

namespace commands {

struct OkVerdict {
    bool accepted = true;
    // The field that takes the focus when refused (the form's own numbering), -1 for the default.
    int focusField = -1;

    static OkVerdict Accept() { return {}; }
    static OkVerdict Refuse(int field = -1) { return {false, field}; }
};

template <class State> class Form {
public:
    using OkRule = std::function<OkVerdict(const State&)>;
    virtual ~Form() = default;
    // Shows the form; true when it closed with an accepted OK, false on Cancel.
    virtual bool Run(const State& start, const OkRule& ok) = 0;
};

// A form that presses OK with the states it is given, one per press, until the rule accepts one
// or they run out (then it cancels). portelle-cli fills it from its flags; tests script the user.
template <class State> class ScriptedForm final : public Form<State> {
public:
    ScriptedForm() = default;
    explicit ScriptedForm(std::vector<State> presses) : presses_(std::move(presses)) {}
    // With an edit, the state the form starts with is changed as a user would, then confirmed;
    // once, or every time the form is shown (a form a command shows once per device).
    explicit ScriptedForm(std::function<void(State&)> edit, bool everyRun = false)
        : edit_(std::move(edit)), everyRun_(everyRun) {}

    bool Run(const State& start, const typename Form<State>::OkRule& ok) override {
        shown.push_back(start);
        if (edit_) {
            State state = start;
            edit_(state);
            presses_.push_back(std::move(state));
            if (!everyRun_) {
                edit_ = nullptr;
            }
        }
        while (!presses_.empty()) {
            State state = std::move(presses_.front());
            presses_.erase(presses_.begin());
            const OkVerdict verdict = ok(state);
            verdicts.push_back(verdict);
            if (verdict.accepted) {
                return true;
            }
        }
        return false;
    }

    std::vector<State> shown;        // the states the command started the form with
    std::vector<OkVerdict> verdicts; // the rule's answer to every OK

private:
    std::vector<State> presses_;
    std::function<void(State&)> edit_;
    bool everyRun_ = false;
};

} // namespace commands
