/*
 * Dialog for the advanced delimiter settings. It shows one group box per direction, each with an
 * interval-timeout check and value, a maximum-bytes check and value, and a characters check and
 * text. Only the serial-to-network group adds auto and manual timer radio buttons. The constructor
 * fills the widgets from an AdvancedDelimiterForm, and form() reads them back into a new one in
 * the same direction order.
 */
#include "config/ui/AdvancedDelimiterDialog.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace config::ui {
namespace {

using inventory::ui::T;

QLineEdit* NumberField(QWidget* parent, long long value) {
    auto* field = new QLineEdit(QString::number(value), parent);
    // The validator accepts zero to five digits, so a field can be empty or hold up to 99999.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), field));
    field->setMaximumWidth(80);
    return field;
}

} // namespace

AdvancedDelimiterDialog::AdvancedDelimiterDialog(const AdvancedDelimiterForm& start,
                                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(T(res::kAdvancedDelimiterTitle));
    auto* layout = new QVBoxLayout(this);
    // Index 0 is serial-to-network and index 1 is network-to-serial, the same order that form()
    // uses for its outputs.
    const DelimiterDirectionForm* starts[2] = {&start.serialToNetwork, &start.networkToSerial};
    for (int k = 0; k < 2; ++k) {
        const DelimiterDirectionForm& s = *starts[k];
        Direction& d = directions_[k];
        auto* box =
            new QGroupBox(T(k == 0 ? res::kAdvSerialToNetwork : res::kAdvNetworkToSerial), this);
        auto* grid = new QGridLayout(box);
        d.timer = new QCheckBox(T(res::kAdvIntervalTimeout), box);
        d.timer->setChecked(s.timer);
        d.timerValue = NumberField(box, s.timerValue);
        grid->addWidget(d.timer, 0, 0);
        grid->addWidget(d.timerValue, 0, 1);
        grid->addWidget(new QLabel(T(res::kAdvTimeoutRange), box), 0, 2);
        int row = 1;
        // Only the first direction gets the timer radio buttons, and the group makes them
        // exclusive.
        if (k == 0) {
            d.autoTimer = new QRadioButton(T(res::kAdvAuto), box);
            d.manualTimer = new QRadioButton(T(res::kAdvManual), box);
            auto* choice = new QButtonGroup(box);
            choice->addButton(d.autoTimer);
            choice->addButton(d.manualTimer);
            (s.autoTimer ? d.autoTimer : d.manualTimer)->setChecked(true);
            grid->addWidget(d.autoTimer, row, 1, 1, 2);
            grid->addWidget(d.manualTimer, row + 1, 1, 1, 2);
            // The rows below move down by two so the maximum-bytes line sits under the radio
            // buttons.
            row += 2;
        }
        d.maxBytes = new QCheckBox(T(res::kAdvMaxBytes), box);
        d.maxBytes->setChecked(s.maxBytes);
        d.maxBytesValue = NumberField(box, s.maxBytesValue);
        grid->addWidget(d.maxBytes, row, 0);
        grid->addWidget(d.maxBytesValue, row, 1);
        grid->addWidget(new QLabel(T(res::kAdvMaxBytesRange), box), row, 2);
        ++row;
        d.characters = new QCheckBox(T(res::kAdvCharacters), box);
        d.characters->setChecked(s.characters);
        d.charactersText = new QLineEdit(QString::fromStdString(s.charactersText), box);
        d.charactersText->setMaxLength(kCharactersMaxLength);
        d.charactersText->setMaximumWidth(80);
        grid->addWidget(d.characters, row, 0);
        grid->addWidget(d.charactersText, row, 1);
        grid->addWidget(new QLabel(T(res::kAdvCharactersHint), box), row, 2);
        // textEdited is emitted only for user edits, not for setText, so replacing the text here
        // does not run the handler again. When FixCharactersText changes the text, the corrected
        // text is shown selected.
        connect(d.charactersText, &QLineEdit::textEdited, this, [field = d.charactersText] {
            const FixedText fixed = FixCharactersText(field->text().toStdString());
            if (fixed.changed) {
                field->setText(QString::fromStdString(fixed.text));
                field->setFocus();
                field->selectAll();
            }
        });
        layout->addWidget(box);
    }
    layout->addWidget(inventory::ui::OkCancelButtons(this));
}

AdvancedDelimiterForm AdvancedDelimiterDialog::form() const {
    AdvancedDelimiterForm f;
    DelimiterDirectionForm* outs[2] = {&f.serialToNetwork, &f.networkToSerial};
    for (int k = 0; k < 2; ++k) {
        const Direction& d = directions_[k];
        DelimiterDirectionForm& o = *outs[k];
        o.timer = d.timer->isChecked();
        // The network-to-serial direction has no auto button, so its autoTimer always reads as
        // false.
        o.autoTimer = d.autoTimer != nullptr && d.autoTimer->isChecked();
        // An empty number field converts to 0.
        o.timerValue = d.timerValue->text().toLongLong();
        o.maxBytes = d.maxBytes->isChecked();
        o.maxBytesValue = d.maxBytesValue->text().toLongLong();
        o.characters = d.characters->isChecked();
        o.charactersText = d.charactersText->text().toStdString();
    }
    return f;
}

} // namespace config::ui
