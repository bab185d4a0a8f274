/*
 * Builds the search-by-IP dialog around a TargetListWidget whose edits pass through EditIpEntry,
 * plus a rate field. New and Delete change the list and then refresh the Delete button's enabled
 * state. state() reads the entries and the rate text. accept() asks the OK rule about that state
 * and, if the rule refuses, focuses the field it names instead of closing.
 */
#include "inventory/ui/SearchByIpDialog.h"

#include "inventory/ui/TargetListWidget.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace inventory::ui {

SearchByIpDialog::SearchByIpDialog(const State& start, commands::Form<State>::OkRule ok,
                                   res::UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), ok_(std::move(ok)), prompt_(prompt),
      list_(new TargetListWidget(T(res::kSearchByIpColumn), this)), rate_(new QLineEdit(this)),
      new_(new QPushButton(T(res::kButtonNew), this)),
      delete_(new QPushButton(T(res::kButtonDelete), this)) {
    setWindowTitle(T(res::kSearchByIpTitle));

    // The false means a refused edit is reported through onError but the editor is not reopened.
    list_->SetEditRule([](std::string_view typed) { return EditIpEntry(typed); }, false);
    list_->onError = [this](const std::string& message) {
        prompt_.Message(message, res::Icon::Warning, res::Buttons::Ok);
    };
    list_->SetEntries(start.list);
    list_->setMinimumSize(300, 180);

    rate_->setText(QString::fromStdString(start.rate));
    rate_->setMaxLength(6);
    rate_->setMaximumWidth(80);

    auto* group = new QGroupBox(T(res::kSearchByIpGroup));
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(list_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(new_);
    side->addWidget(delete_);
    side->addStretch();
    groupLayout->addLayout(side);

    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(T(res::kSearchByIpRate), this));
    rateRow->addWidget(rate_);
    rateRow->addStretch();

    auto* note = new QLabel(T(kIpNoteText), this);
    note->setWordWrap(true);

    auto* buttons = OkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(rateRow);
    layout->addWidget(note);
    layout->addWidget(buttons);

    connect(new_, &QPushButton::clicked, this, [this] {
        // Appends a placeholder address and opens its editor at once; what the user types then
        // passes the edit rule.
        list_->Append(QStringLiteral("0.0.0.0"), true);
        UpdateButtons();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        list_->DeleteSelected();
        UpdateButtons();
    });
    // Delete is enabled only while at least one row is selected.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SearchByIpDialog::UpdateButtons);
    UpdateButtons();
}

void SearchByIpDialog::UpdateButtons() {
    delete_->setEnabled(list_->HasSelection());
}

SearchByIpDialog::State SearchByIpDialog::state() const {
    return State{list_->Entries(), rate_->text().toStdString()};
}

void SearchByIpDialog::accept() {
    const commands::OkVerdict verdict = ok_(state());
    if (!verdict.accepted) {
        // focusField counts the list entries from State::kFirstEntry: a focusField of kFirstEntry
        // + 2 selects the third row. A value outside the rows focuses the rate field instead.
        const int entry = verdict.focusField - State::kFirstEntry;
        if (entry >= 0 && entry < list_->topLevelItemCount()) {
            list_->setCurrentItem(list_->topLevelItem(entry));
            list_->setFocus();
        } else {
            rate_->setFocus();
            rate_->selectAll();
        }
        // Returning without QDialog::accept keeps the dialog open.
        return;
    }
    QDialog::accept();
}

} // namespace inventory::ui
