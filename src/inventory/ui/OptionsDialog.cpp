/*
 * Builds the Options dialog from a start state and reads it back as a State for the caller's OK
 * rule. The constructor fills the widgets and wires the interval field to IntervalFieldText and to
 * the check box that enables it. state() collects the current widget values, and accept() closes
 * the dialog only when the rule accepts that state.
 */
#include "inventory/ui/OptionsDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace inventory::ui {

OptionsDialog::OptionsDialog(const State& start, commands::Form<State>::OkRule ok, QWidget* parent)
    : QDialog(parent), ok_(std::move(ok)), adapterEntries_(start.adapterEntries),
      searchEvery_(new QCheckBox(T(res::kOptionsSearchEvery), this)),
      interval_(new QLineEdit(this)), showTip_(new QCheckBox(T(res::kOptionsShowTip), this)),
      adapterList_(new QComboBox(this)),
      terminalOnly_(new QCheckBox(T(res::kOptionsTerminalOnly), this)) {
    setWindowTitle(T(res::kOptionsTitle));

    // The field holds at most five characters, and its width fits six zeros plus 10 pixels of
    // margin.
    interval_->setMaxLength(5);
    interval_->setFixedWidth(interval_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                             10);
    searchEvery_->setChecked(start.values.searchEvery);
    interval_->setText(QString::fromStdString(start.values.intervalText));
    // Sets the starting enabled state; the toggled connection below keeps it in step afterwards.
    interval_->setEnabled(searchEvery_->isChecked());
    showTip_->setChecked(start.values.showTips);
    terminalOnly_->setChecked(start.values.showTerminalServerOnly);
    // The box is created, filled and read by state(), but the user never sees it.
    terminalOnly_->setVisible(false);

    adapterList_->setEditable(true);
    // The list is editable, but NoInsert keeps typed text from being added as a new item.
    adapterList_->setInsertPolicy(QComboBox::NoInsert);
    adapterList_->setMinimumContentsLength(36);
    adapterList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const std::string& entry : adapterEntries_) {
        adapterList_->addItem(QString::fromStdString(entry));
    }
    adapterList_->setCurrentIndex(start.values.adapterIndex);

    // Whenever the field's value drops below 5 the text becomes "5".
    connect(interval_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString ruled = QString::fromStdString(IntervalFieldText(text.toStdString()));
        // Comparing first means the textChanged that setText fires again sees the ruled text
        // unchanged and stops there.
        if (ruled != text) {
            interval_->setText(ruled);
        }
    });
    connect(searchEvery_, &QCheckBox::toggled, interval_, &QLineEdit::setEnabled);
    // Typing into the list's edit field selects "DEFAULT" again.
    connect(adapterList_->lineEdit(), &QLineEdit::textEdited, this,
            [this] { adapterList_->setCurrentIndex(0); });

    auto* buttons = OkCancelButtons(this);

    auto* grid = new QGridLayout;
    grid->addWidget(searchEvery_, 0, 0);
    grid->addWidget(interval_, 0, 1);
    grid->addWidget(new QLabel(T(res::kOptionsSeconds), this), 0, 2);
    grid->addWidget(showTip_, 1, 0, 1, 3);
    grid->addWidget(terminalOnly_, 2, 0, 1, 3);
    grid->addWidget(new QLabel(T(res::kOptionsNicSelection), this), 3, 0);
    grid->addWidget(adapterList_, 3, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(buttons);
}

void OptionsDialog::accept() {
    // A refused verdict leaves the dialog open with everything the user typed still in place.
    if (ok_(state()).accepted) {
        QDialog::accept();
    }
}

OptionsDialog::State OptionsDialog::state() const {
    OptionsDialogResult result;
    result.searchEvery = searchEvery_->isChecked();
    result.intervalText = interval_->text().toStdString();
    result.showTips = showTip_->isChecked();
    result.showTerminalServerOnly = terminalOnly_->isChecked();
    // currentIndex is -1 when the list has no current item, for example with no entries; that is
    // reported as index 0.
    result.adapterIndex = std::max(adapterList_->currentIndex(), 0);
    // The entries are returned as they came in; text typed into the list's edit field is not part
    // of the state.
    return State{result, adapterEntries_};
}

} // namespace inventory::ui
