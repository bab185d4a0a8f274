#include "inventory/ui/SearchByIpDialog.h"

#include "inventory/TargetStore.h"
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

SearchByIpDialog::SearchByIpDialog(platform::SettingsStore& store, res::UserPrompt& prompt,
                                   QWidget* parent)
    : QDialog(parent), store_(store), prompt_(prompt),
      list_(new TargetListWidget(T(res::kSearchByIpColumn), this)), rate_(new QLineEdit(this)),
      new_(new QPushButton(T(res::kButtonNew), this)),
      delete_(new QPushButton(T(res::kButtonDelete), this)) {
    setWindowTitle(T(res::kSearchByIpTitle));

    list_->SetEditRule([](std::string_view typed) { return EditIpEntry(typed); }, false);
    list_->onError = [this](const std::string& message) {
        prompt_.Message(message, res::Icon::Warning, res::Buttons::Ok);
    };
    list_->SetEntries(LoadIpList(store_));
    list_->setMinimumSize(300, 180);

    rate_->setText(QString::number(LoadRangeRate(store_)));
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
        list_->Append(QStringLiteral("0.0.0.0"), true);
        UpdateButtons();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        list_->DeleteSelected();
        UpdateButtons();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SearchByIpDialog::UpdateButtons);
    UpdateButtons();
}

void SearchByIpDialog::UpdateButtons() {
    delete_->setEnabled(list_->HasSelection());
}

void SearchByIpDialog::accept() {
    IpDialogOutcome outcome = IpDialogOk(list_->Entries(), rate_->text().toStdString());
    if (!outcome.Accepted()) {
        prompt_.Message(outcome.error, res::Icon::Warning, res::Buttons::Ok);
        rate_->setFocus();
        rate_->selectAll();
        return;
    }
    StoreIpList(store_, outcome.storedEntries, outcome.rate);
    store_.Save();
    if (!outcome.notice.empty()) {
        prompt_.Message(outcome.notice, res::Icon::Information, res::Buttons::Ok);
    }
    outcome_ = std::move(outcome);
    QDialog::accept();
}

} // namespace inventory::ui
