#pragma once
// A command's form shown as a modal dialog: the dialog is made from the form's starting state and
// the command's OK rule, and run by the window (which lets tests drive it).

#include "commands/Form.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace shell {

template <class Dialog> class DialogForm final : public commands::Form<typename Dialog::State> {
public:
    using State = typename Dialog::State;
    using Make = std::function<std::unique_ptr<Dialog>(const State&,
                                                       typename commands::Form<State>::OkRule)>;
    DialogForm(Make make, std::function<int(QDialog&)> exec)
        : make_(std::move(make)), exec_(std::move(exec)) {}

    bool Run(const State& start, const typename commands::Form<State>::OkRule& ok) override {
        const std::unique_ptr<Dialog> dialog = make_(start, ok);
        return exec_(*dialog) == QDialog::Accepted;
    }

private:
    Make make_;
    std::function<int(QDialog&)> exec_;
};

} // namespace shell
