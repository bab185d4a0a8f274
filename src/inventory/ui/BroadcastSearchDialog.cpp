/*
 * Builds the Broadcast Search dialog: an address field with "&Add", the kept address list with
 * "Delete", and OK/Cancel. Add parses the field and appends the address in FormatIpv4's form, and
 * focusing a list entry copies it back into the field. The delete button is enabled only while the
 * list has a selection. OK hands state() to the OkRule given at construction, and the dialog
 * closes only when that rule accepts.
 */
#include "inventory/ui/BroadcastSearchDialog.h"

#include "inventory/ui/TargetListWidget.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace inventory::ui {

void MakeAddressField(QLineEdit* field) {
    field->setMaxLength(15);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,15}")), field));
}

BroadcastSearchDialog::BroadcastSearchDialog(const State& start, commands::Form<State>::OkRule ok,
                                             res::UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), ok_(std::move(ok)), prompt_(prompt), addressField_(new QLineEdit(this)),
      list_(new TargetListWidget(T(res::kBroadcastColumn), this)),
      add_(new QPushButton(T(res::kButtonAdd), this)),
      delete_(new QPushButton(T(res::kButtonDelete), this)) {
    setWindowTitle(T(res::kBroadcastTitle));
    MakeAddressField(addressField_);
    // Wide enough for the longest address in the field's own font, plus 24 pixels.
    addressField_->setMinimumWidth(
        addressField_->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 24);
    addressField_->setText(QString::fromStdString(start.address));

    // Sorting is on, ascending on column 0, so entries appended later take their sorted place
    // rather than staying at the end.
    list_->setSortingEnabled(true);
    list_->sortByColumn(0, Qt::AscendingOrder);
    list_->header()->setSortIndicatorShown(false);
    list_->SetEntries(start.list);
    list_->setMinimumHeight(160);

    auto* buttons = OkCancelButtons(this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(T(res::kBroadcastInput), this), 0, 0);
    grid->addWidget(addressField_, 0, 1);
    grid->addWidget(add_, 0, 2);
    grid->addWidget(new QLabel(T(res::kBroadcastSelect), this), 1, 0, 1, 3);
    grid->addWidget(list_, 2, 0, 1, 2);
    auto* side = new QVBoxLayout;
    side->addWidget(delete_);
    side->addStretch();
    grid->addLayout(side, 2, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    connect(add_, &QPushButton::clicked, this, [this] {
        // The field holds digits and dots; only a whole address goes into the list.
        const auto parsed = platform::ParseIpv4(addressField_->text().toStdString());
        if (!parsed) {
            prompt_.Message(kIpInvalidText, res::Icon::Warning, res::Buttons::Ok);
            return;
        }
        // New entries go in unselected, written as FormatIpv4 gives them rather than as typed.
        list_->Append(QString::fromStdString(platform::FormatIpv4(*parsed)), false);
        UpdateButtons();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        list_->DeleteSelected();
        UpdateButtons();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &BroadcastSearchDialog::UpdateButtons);
    // Focusing an entry copies it into the address field.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when no entry is current any more; the field then keeps its text.
        if (item) {
            addressField_->setText(item->text(0));
        }
    });
    // Sets the delete button from the starting list's selection before the first user action.
    UpdateButtons();
}

void BroadcastSearchDialog::UpdateButtons() {
    delete_->setEnabled(list_->HasSelection());
}

// Reads the live widgets on each call; the field's text is passed as typed, not parsed.
BroadcastSearchDialog::State BroadcastSearchDialog::state() const {
    return State{addressField_->text().toStdString(), list_->Entries()};
}

void BroadcastSearchDialog::accept() {
    // On refusal the dialog stays open with the field's text selected, so the address can be typed
    // over at once.
    if (!ok_(state()).accepted) {
        addressField_->setFocus();
        addressField_->selectAll();
        return;
    }
    QDialog::accept();
}

} // namespace inventory::ui
