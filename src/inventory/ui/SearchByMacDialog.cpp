/*
 * Builds the MAC filter dialog, which offers either a list of MACs edited through EditMacEntry or
 * one From/To range made of six two-character octet fields per row. The range check box switches
 * which of the two is enabled. Typing in an octet field runs MacFieldAfterChange and moves focus
 * to the next field once the octet is complete. Leaving a field runs MacFieldOnLeave through a
 * shared event filter. state() reads the list, the check box and both rows, and accept() closes
 * only if the OK rule accepts that state.
 */
#include "inventory/ui/SearchByMacDialog.h"

#include "inventory/ui/TargetListWidget.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace inventory::ui {

namespace {

// Accepts only the characters of a MAC octet field.
class OctetValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (const QChar c : input) {
            // Characters above 0x7F are rejected before the cast to char, which would otherwise
            // cut them down to an unrelated byte.
            if (c.unicode() > 0x7F || !MacFieldAccepts(static_cast<char>(c.unicode()))) {
                return Invalid;
            }
        }
        // An empty field passes, since the loop has nothing to check and its size is 0.
        return input.size() <= 2 ? Acceptable : Invalid;
    }
};

// On leaving a field, anything but two hexadecimal digits becomes "00".
class LeaveFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            if (auto* field = qobject_cast<QLineEdit*>(watched)) {
                const QString left =
                    QString::fromStdString(MacFieldOnLeave(field->text().toStdString()));
                // Comparing first avoids a setText, and its change signals, when the text already
                // follows the rule.
                if (left != field->text()) {
                    field->setText(left);
                }
            }
        }
        // Returning false lets the focus-out event still reach the field.
        return false;
    }
};

} // namespace

SearchByMacDialog::SearchByMacDialog(const State& start, commands::Form<State>::OkRule ok,
                                     res::UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), ok_(std::move(ok)), prompt_(prompt),
      list_(new TargetListWidget(T(res::kSearchByMacColumn), this)),
      range_(new QCheckBox(T(res::kMacRangeCheck), this)),
      new_(new QPushButton(T(res::kButtonNew), this)),
      delete_(new QPushButton(T(res::kButtonDelete), this)) {
    setWindowTitle(T(res::kSearchByMacTitle));

    // The true reopens the editor on a refused entry, so the user corrects it in place.
    list_->SetEditRule([](std::string_view typed) { return EditMacEntry(typed); }, true);
    list_->onError = [this](const std::string& message) {
        prompt_.Message(message, res::Icon::Warning, res::Buttons::Ok);
    };
    list_->SetEntries(start.list);
    list_->setMinimumSize(260, 160);

    auto* listGroup = new QGroupBox(T(res::kSearchByMacGroup));
    auto* listLayout = new QHBoxLayout(listGroup);
    listLayout->addWidget(list_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(new_);
    side->addWidget(delete_);
    side->addStretch();
    listLayout->addLayout(side);

    auto* rangeGroup = new QGroupBox(T(res::kMacRangeGroup));
    auto* grid = new QGridLayout(rangeGroup);
    const MacFields& fromText = start.from;
    const MacFields& toText = start.to;
    // One filter, owned by the dialog, watches all twelve octet fields.
    auto* leave = new LeaveFilter(this);
    for (std::size_t i = 0; i < 6; ++i) {
        from_[i] = new QLineEdit(QString::fromStdString(fromText[i]), this);
        to_[i] = new QLineEdit(QString::fromStdString(toText[i]), this);
        for (QLineEdit* field : {from_[i], to_[i]}) {
            field->setMaxLength(2);
            // Each validator is parented to its field and is deleted with it.
            field->setValidator(new OctetValidator(field));
            // The width fits three wide characters plus 8 pixels, leaving room around the two
            // centred digits.
            field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
            field->setAlignment(Qt::AlignCenter);
            field->installEventFilter(leave);
        }
    }
    grid->addWidget(new QLabel(T(res::kMacRangeFrom), this), 0, 0);
    grid->addWidget(new QLabel(T(res::kMacRangeTo), this), 1, 0);
    for (int i = 0; i < 6; ++i) {
        // Octet fields go in odd columns 1, 3, …, 11 and colons in the even columns between them,
        // so the stretch on column 12 takes the spare width.
        const int column = 1 + 2 * i;
        grid->addWidget(from_[static_cast<std::size_t>(i)], 0, column);
        grid->addWidget(to_[static_cast<std::size_t>(i)], 1, column);
        if (i < 5) {
            grid->addWidget(new QLabel(QStringLiteral(":"), this), 0, column + 1);
            grid->addWidget(new QLabel(QStringLiteral(":"), this), 1, column + 1);
        }
    }
    grid->setColumnStretch(12, 1);
    for (std::size_t i = 0; i < 6; ++i) {
        // Auto-advance runs along the From row, from its last field into the first To field, and
        // stops at the last To field.
        SetUpField(from_[i], i < 5 ? from_[i + 1] : to_[0]);
        SetUpField(to_[i], i < 5 ? to_[i + 1] : nullptr);
    }

    auto* buttons = OkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listGroup, 1);
    layout->addWidget(range_);
    layout->addWidget(rangeGroup);
    layout->addWidget(buttons);

    // The check box is set before the toggled connection exists, so UpdateControls is called
    // directly at the end.
    range_->setChecked(start.rangeOn);
    connect(range_, &QCheckBox::toggled, this, &SearchByMacDialog::UpdateControls);
    connect(new_, &QPushButton::clicked, this, [this] {
        list_->Append(QStringLiteral("00:00:00:00:00:00"), true);
        UpdateControls();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        list_->DeleteSelected();
        UpdateControls();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SearchByMacDialog::UpdateControls);
    UpdateControls();
}

void SearchByMacDialog::SetUpField(QLineEdit* field, QLineEdit* next) {
    // textEdited fires only for user typing, so the setText inside the lambda does not run it
    // again.
    connect(field, &QLineEdit::textEdited, this, [field, next](const QString& text) {
        const QString changed = QString::fromStdString(MacFieldAfterChange(text.toStdString()));
        if (changed != text) {
            field->setText(changed);
        }
        // Focus moves only after the text has passed MacFieldAfterChange, and selectAll makes the
        // next typing replace that field's contents.
        if (next && MacFieldComplete(changed.toStdString())) {
            next->setFocus();
            next->selectAll();
        }
    });
}

void SearchByMacDialog::UpdateControls() {
    const bool rangeOn = range_->isChecked();
    // The list and the range are enabled in turn; Delete also needs a selected row.
    list_->setEnabled(!rangeOn);
    new_->setEnabled(!rangeOn);
    delete_->setEnabled(!rangeOn && list_->HasSelection());
    for (std::size_t i = 0; i < 6; ++i) {
        from_[i]->setEnabled(rangeOn);
        to_[i]->setEnabled(rangeOn);
    }
}

MacFields SearchByMacDialog::Fields(const std::array<QLineEdit*, 6>& fields) const {
    MacFields texts;
    for (std::size_t i = 0; i < 6; ++i) {
        texts[i] = fields[i]->text().toStdString();
    }
    return texts;
}

SearchByMacDialog::State SearchByMacDialog::state() const {
    return State{list_->Entries(), range_->isChecked(), Fields(from_), Fields(to_)};
}

void SearchByMacDialog::accept() {
    const commands::OkVerdict verdict = ok_(state());
    if (!verdict.accepted) {
        // A focusField from 0 to 5 selects that From field; any other refused verdict leaves the
        // focus where it is.
        if (verdict.focusField >= 0 && verdict.focusField < 6) {
            QLineEdit* field = from_[static_cast<std::size_t>(verdict.focusField)];
            field->setFocus();
            field->selectAll();
        }
        return;
    }
    QDialog::accept();
}

} // namespace inventory::ui
