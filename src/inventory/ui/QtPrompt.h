#pragma once
// The core's message interface shown as Qt message boxes.

#include "resources/UserPrompt.h"

#include <QPointer>
#include <QWidget>

namespace inventory::ui {

class QtPrompt final : public res::UserPrompt {
public:
    explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace inventory::ui
