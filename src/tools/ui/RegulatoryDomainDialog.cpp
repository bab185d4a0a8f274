/*
 * A modal choice of one regulatory domain. The drop-down holds kRegulatoryDomains in their fixed
 * order, the State is simply the current index, and OK closes the dialog only when the supplied
 * rule accepts that state.
 */
#include "tools/ui/RegulatoryDomainDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tools::ui {

using inventory::ui::T;

RegulatoryDomainDialog::RegulatoryDomainDialog(const State& start, commands::Form<State>::OkRule ok,
                                               QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), list_(new QComboBox(this)) {
    setWindowTitle(T(res::kDomainTitle));
    for (const std::string_view domain : tools::kRegulatoryDomains) {
        list_->addItem(T(domain));
    }
    // start.domain is taken as an index into that fixed list.
    list_->setCurrentIndex(start.domain);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(T(res::kButtonPlainOk), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    QString cancel = T(res::kButtonCancel);
    // The '&' mnemonic marker is stripped, so the Cancel button shows its text with no keyboard
    // mnemonic.
    cancel.remove(QLatin1Char('&'));
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(T(res::kDomainLabel), this));
    row->addWidget(list_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

RegulatoryDomainDialog::State RegulatoryDomainDialog::state() const {
    return State{list_->currentIndex()};
}

// When the rule does not accept the choice, the dialog stays open and nothing is shown from here.
void RegulatoryDomainDialog::accept() {
    if (rule_(state()).accepted) {
        QDialog::accept();
    }
}

} // namespace tools::ui
