#pragma once
// "WiFi Regulartory Domain": the domain a WDS link is made for, from a drop-down list in the
// fixed order of the domains (not sorted).

#include "commands/PairUpCommand.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace tools::ui {

class RegulatoryDomainDialog final : public QDialog {
    Q_OBJECT
public:
    using State = commands::DomainFormState;
    RegulatoryDomainDialog(const State& start, commands::Form<State>::OkRule ok,
                           QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QComboBox* domainList() const { return list_; }
    QPushButton* okButton() const { return ok_; }

private:
    commands::Form<State>::OkRule rule_;
    QComboBox* list_;
    QPushButton* ok_;
};

} // namespace tools::ui
