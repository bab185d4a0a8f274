/*
 * Builds the tabbed COM port dialog, with one page per port over the core's PortSheet. Each page
 * holds radio groups whose button ids are the record's own codes, so Load checks buttons by code
 * and Store reads checkedId back, keeping the stored value when nothing is checked. A page reads
 * its port lazily on first show, and Refresh re-reads it. Synced stores every page into the shared
 * state before any cross-page step: apply to all, local port conflicts, or the mode option dialog.
 * OK runs the rule on a full copy of the state and, on refusal, picks the tab and field from the
 * focus code.
 */
#include "config/ui/ComPortSheet.h"

#include "config/ui/AdvancedDelimiterDialog.h"
#include "config/ui/PortModeForms.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace config::ui {
namespace {

using inventory::ui::T;

// Flow control codes, used as button ids in flow_; the hardware button is enabled or disabled by
// the chosen interface type.
constexpr int kFlowNone = 1;
constexpr int kFlowXonXoff = 2;
constexpr int kFlowHardware = 3;

// Shows the wait cursor for one scope; copying is deleted so each override is restored exactly
// once.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A box of radio buttons, `columns` to a row; the button ids are the record's codes.
QGroupBox* RadioBox(QWidget* parent, const QString& title,
                    const std::vector<std::pair<QString, int>>& buttons, int columns,
                    QButtonGroup*& group) {
    auto* box = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    // The group is parented to the box, so it is destroyed with the box.
    group = new QButtonGroup(box);
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        auto* radio = new QRadioButton(buttons[k].first, box);
        group->addButton(radio, buttons[k].second);
        // Button k goes to row k / columns, column k % columns; with 5 columns the seventh button
        // (k = 6) lands in row 1, column 1.
        grid->addWidget(radio, static_cast<int>(k) / columns, static_cast<int>(k) % columns);
    }
    return box;
}

// Checks the button of `code`; a code without a button leaves the group without a selection.
void Select(QButtonGroup* group, int code) {
    if (group == nullptr) {
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off while every
    // button is set, which lets an unknown code clear them all.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) {
        button->setChecked(group->id(button) == code);
    }
    group->setExclusive(true);
}

// The chosen code, or the shown value when nothing is chosen (it is collected unchanged).
template <typename T> T Chosen(const QButtonGroup* group, T shown) {
    // checkedId is -1 when nothing is checked, and record codes are positive, so any id of zero or
    // below keeps `shown`; an unchecked parity group leaves v.parity as it was.
    const int id = group != nullptr ? group->checkedId() : -1;
    return id > 0 ? static_cast<T>(id) : shown;
}

QString Bits(int n) {
    return QString::fromStdString(res::Format(res::kBitsSuffix, n));
}

} // namespace

// --- Page ------------------------------------------------------------------------------------

ComPortPage::ComPortPage(ComPortSheet& sheet, int index, QWidget* parent)
    : QWidget(parent), sheet_(sheet), index_(index), setup_(sheet.model().setup()) {
    // The layout decides which controls exist; the ones left out stay null and every later use
    // checks for that.
    const bool qs = setup_.layout == Layout::Qs;
    content_ = new QWidget(this);

    // Port properties.
    auto* properties = new QVBoxLayout;
    properties->addWidget(RadioBox(content_, T(res::kPortTypeLabel),
                                   {{"RS232", kRs232}, {"RS485", kRs485}, {"RS422", kRs422}}, 3,
                                   interface_));
    std::vector<std::pair<QString, int>> bauds;
    for (const std::uint32_t rate : BaudRatesOf(setup_.layout)) {
        // The button id is the rate itself, so 115200 is both the label and the stored code.
        bauds.emplace_back(QString::number(rate), static_cast<int>(rate));
    }
    properties->addWidget(RadioBox(content_, T(res::kBaudRateLabel), bauds, 5, baud_));
    std::vector<std::pair<QString, int>> bits;
    for (const std::uint8_t n : DataBitsOf(setup_.layout)) {
        bits.emplace_back(Bits(n), n);
    }
    properties->addWidget(RadioBox(content_, T(res::kDataBitsLabel), bits, 4, dataBits_));
    properties->addWidget(
        RadioBox(content_, T(res::kStopBitsLabel), {{"1", 1}, {"2", 2}}, 4, stopBits_));
    properties->addWidget(RadioBox(content_, T(res::kParityLabel),
                                   {{T(res::kParityNone), 1},
                                    {T(res::kParityOdd), 2},
                                    {T(res::kParityEven), 3},
                                    {T(res::kParityMark), 4},
                                    {T(res::kParitySpace), 5}},
                                   5, parity_));
    properties->addWidget(RadioBox(content_, T(res::kFlowControlLabel),
                                   {{T(res::kFlowNone), kFlowNone},
                                    {T(res::kFlowXonXoff), kFlowXonXoff},
                                    {T(qs ? res::kFlowRtsCts : res::kFlowHardware), kFlowHardware}},
                                   3, flow_));
    // Keep buffer, alias and (on Zeta) the Ethernet port exist only outside QS; QS pages get an
    // apply-to-all button for the properties instead.
    if (!qs) {
        properties->addWidget(RadioBox(
            content_, T(res::kKeepBufferLabel),
            {{T(res::kKeepBufferEnable), kEnabled}, {T(res::kKeepBufferDisable), kDisabled}}, 2,
            keep_));
        auto* names = new QFormLayout;
        alias_ = new QLineEdit(content_);
        alias_->setMaxLength(static_cast<int>(kAliasMaxLength));
        alias_->setMaximumWidth(100);
        names->addRow(T(res::kAliasLabel), alias_);
        if (setup_.layout == Layout::Zeta) {
            ethernet_ = new QSpinBox(content_);
            // The spin box limits the Ethernet port to 0–255.
            ethernet_->setRange(0, 255);
            ethernet_->setMaximumWidth(60);
            names->addRow(T(res::kEthernetLabel), ethernet_);
        }
        properties->addLayout(names);
    } else {
        applyProperties_ = new QPushButton(T(res::kApplyToAllPorts), content_);
        properties->addWidget(applyProperties_, 0, Qt::AlignLeft);
        connect(applyProperties_, &QPushButton::clicked, this, [this] { ApplyToAll(false); });
    }
    properties->addStretch();

    // Link mode and delimiters.
    auto* right = new QVBoxLayout;
    right->addWidget(BuildLinkMode());
    // QS pages get two delimiter rows, index 0 for network to serial and 1 for serial to network;
    // other pages build only row 0, so delimiters_[1].choice stays null and the loops skip it.
    if (qs) {
        right->addWidget(BuildDelimiter(0, res::kDelimiterNetworkToSerial));
        right->addWidget(BuildDelimiter(1, res::kDelimiterSerialToNetwork));
        advanced_ = new QPushButton(T(res::kAdvancedDelimiterButton), content_);
        right->addWidget(advanced_, 0, Qt::AlignLeft);
        connect(advanced_, &QPushButton::clicked, this, &ComPortPage::OpenAdvancedDelimiter);
    } else {
        right->addWidget(BuildDelimiter(0, res::kPacketDelimiterLabel));
    }
    right->addStretch();

    auto* columns = new QHBoxLayout(content_);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(properties, 1);
    columns->addLayout(right, 1);

    auto* note = new QLabel(T(qs ? res::kQsFootnote : res::kPlainFootnote), this);
    note->setWordWrap(true);
    refresh_ = new QPushButton(T(res::kRefreshButton), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note, 1);
    bottom->addWidget(refresh_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(content_);
    layout->addLayout(bottom);

    connect(refresh_, &QPushButton::clicked, this, &ComPortPage::Refresh);
    connect(interface_, &QButtonGroup::idClicked, this, &ComPortPage::InterfaceChosen);
    if (alias_ != nullptr) {
        // textEdited fires only on user edits, so the setText below does not re-enter; the text is
        // replaced only when CutAlias shortened its UTF-8 bytes.
        connect(alias_, &QLineEdit::textEdited, this, [this](const QString& text) {
            const std::string cut = CutAlias(text.toStdString());
            if (cut.size() != text.toStdString().size()) {
                alias_->setText(QString::fromStdString(cut));
            }
        });
    }
    // Runs before any Load, so the content stays disabled until the page has a record.
    UpdateEnabled();
}

QWidget* ComPortPage::BuildLinkMode() {
    auto* box = new QGroupBox(content_);
    auto* layout = new QVBoxLayout(box);
    auto* radios = new QHBoxLayout;
    linkMode_ = new QButtonGroup(box);
    const std::pair<int, int> modes[] = {{res::kTcpServerMode, kTcpServer},
                                         {res::kTcpClientMode, kTcpClient},
                                         {res::kUdpMode, kUdp}};
    for (const auto& [text, mode] : modes) {
        auto* radio = new QRadioButton(T(text), box);
        linkMode_->addButton(radio, mode);
        radios->addWidget(radio);
    }
    radios->addStretch();
    layout->addLayout(radios);
    // Zeta edits the mode options in a separate dialog opened by option_. Other layouts show
    // inline forms in a stack, where pages 0–2 are modes kTcpServer..kUdp and page 3 is blank.
    if (setup_.layout == Layout::Zeta) {
        option_ = new QPushButton(T(res::kModeOption), box);
        layout->addWidget(option_, 0, Qt::AlignLeft);
        connect(option_, &QPushButton::clicked, this, &ComPortPage::OpenModeOption);
    } else {
        stack_ = new QStackedWidget(box);
        for (std::uint8_t mode = kTcpServer; mode <= kUdp; ++mode) {
            ModeForm* form = MakeModeForm(mode, setup_, sheet_.prompt(), stack_);
            // forms_ is indexed by mode minus one, which modeForm, Load and FocusField rely on.
            forms_[mode - 1] = form;
            stack_->addWidget(form);
            connect(form, &ModeForm::localPortEdited, this, &ComPortPage::LocalPortEdited);
        }
        // Stack page 3, shown when the link mode is outside kTcpServer..kUdp.
        stack_->addWidget(new QWidget(stack_)); // no mode chosen
        layout->addWidget(stack_);
    }
    if (setup_.layout == Layout::Qs) {
        applyLinkMode_ = new QPushButton(T(res::kApplyToAllPorts), box);
        layout->addWidget(applyLinkMode_, 0, Qt::AlignLeft);
        connect(applyLinkMode_, &QPushButton::clicked, this, [this] { ApplyToAll(true); });
    }
    connect(linkMode_, &QButtonGroup::idClicked, this, &ComPortPage::LinkModeChosen);
    return box;
}

QWidget* ComPortPage::BuildDelimiter(int group, int caption) {
    // `group` indexes both delimiters_ and the values' delimiters, so row k always loads and
    // stores delimiter k.
    DelimiterRow& row = delimiters_[static_cast<std::size_t>(group)];
    const bool qs = setup_.layout == Layout::Qs;
    auto* box = new QGroupBox(T(caption), content_);
    auto* grid = new QGridLayout(box);
    int line = 0;
    // Only QS rows have an enable box; toggling it re-runs UpdateEnabled so the row's fields
    // follow it.
    if (qs) {
        row.enable = new QCheckBox(T(res::kDelimiterEnable), box);
        grid->addWidget(row.enable, line++, 0, 1, 3);
        connect(row.enable, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    }
    row.choice = new QButtonGroup(box);
    row.timer = new QRadioButton(T(res::kDelimiterTimer), box);
    row.characters = new QRadioButton(T(res::kDelimiterCharacters), box);
    // Id 1 means timer and 2 means characters, matching the mapping in Load and Store; a None
    // choice maps to 0, which has no button.
    row.choice->addButton(row.timer, 1);
    row.choice->addButton(row.characters, 2);
    row.timerText = new QLineEdit(box);
    // The validator accepts up to six digits, including empty text; range limits are applied when
    // editing finishes.
    row.timerText->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,6}")), row.timerText));
    row.timerText->setMaximumWidth(80);
    row.charactersText = new QLineEdit(box);
    row.charactersText->setMaximumWidth(80);
    grid->addWidget(row.timer, line, 0);
    grid->addWidget(row.timerText, line, 1);
    grid->addWidget(
        new QLabel(T(qs ? res::kDelimiterTimerRangeQs : res::kDelimiterTimerRange), box), line++,
        2);
    grid->addWidget(row.characters, line, 0);
    grid->addWidget(row.charactersText, line, 1);
    grid->addWidget(new QLabel(T(res::kDelimiterCharactersHint), box), line, 2);
    grid->setColumnStretch(2, 1);

    QLineEdit* timer = row.timerText;
    // The text is clamped when editing ends. If the clamped number's text differs from what was
    // typed (out of range, or a leading zero such as "007"), the field is rewritten and selected
    // so the user sees the change.
    connect(timer, &QLineEdit::editingFinished, this, [this, timer] {
        const int kept = ClampTimer(timer->text().toLongLong(), setup_.layout);
        if (QString::number(kept) != timer->text()) {
            timer->setText(QString::number(kept));
            timer->setFocus();
            timer->selectAll();
        }
    });
    QLineEdit* characters = row.charactersText;
    // Each user edit is passed through FixCharactersText, and the field is rewritten and selected
    // only when the fix changed the text.
    connect(characters, &QLineEdit::textEdited, this, [characters] {
        const FixedText fixed = FixCharactersText(characters->text().toStdString());
        if (fixed.changed) {
            characters->setText(QString::fromStdString(fixed.text));
            characters->setFocus();
            characters->selectAll();
        }
    });
    return box;
}

// Looks the page up by index on every call instead of holding a reference into the sheet.
PortPage& ComPortPage::model() const {
    return sheet_.model().page(index_);
}

void ComPortPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The port is read the first time the page is shown. The wait cursor covers only the model
    // call, so it is gone before the controls are filled.
    if (!model().shown) {
        {
            const WaitCursor wait;
            sheet_.model().Show(index_);
        }
        Load();
    }
}

void ComPortPage::Refresh() {
    {
        const WaitCursor wait;
        sheet_.model().Refresh(index_);
    }
    Load();
}

void ComPortPage::Load() {
    const PortPage& page = model();
    const PortPageValues& v = page.values;
    Select(linkMode_, v.linkMode);
    if (stack_ != nullptr) {
        // A link mode of 0 or anything above kUdp shows the blank page 3.
        stack_->setCurrentIndex(v.linkMode >= kTcpServer && v.linkMode <= kUdp ? v.linkMode - 1
                                                                               : 3);
    }
    // Every inline form loads the same values; on Zeta all forms_ entries are null and nothing
    // happens here.
    for (ModeForm* form : forms_) {
        if (form != nullptr) {
            form->Load(v);
        }
    }
    Select(interface_, v.interfaceType);
    Select(baud_, static_cast<int>(v.baudRate));
    Select(dataBits_, v.dataBits);
    Select(stopBits_, v.stopBits);
    Select(parity_, v.parity);
    Select(flow_, v.flowControl);
    Select(keep_, v.keepSerialBuffer);
    // Rows that were never built (row 1 outside QS) are skipped.
    for (std::size_t k = 0; k < delimiters_.size(); ++k) {
        const DelimiterRow& row = delimiters_[k];
        if (row.choice == nullptr) {
            continue;
        }
        const DelimiterControls& c = v.delimiters[k];
        if (row.enable != nullptr) {
            row.enable->setChecked(c.enabled);
        }
        Select(row.choice, c.choice == DelimiterControls::Choice::Timer        ? 1
                           : c.choice == DelimiterControls::Choice::Characters ? 2
                                                                               : 0);
        row.timerText->setText(QString::fromStdString(c.timerText));
        row.charactersText->setText(QString::fromStdString(c.charactersText));
    }
    if (alias_ != nullptr) {
        alias_->setText(QString::fromStdString(v.alias));
    }
    if (ethernet_ != nullptr) {
        ethernet_->setValue(v.ethernetPort);
    }
    // Hardware flow stays available when no interface type is set (0) or when that type allows it.
    if (auto* hardware = flow_->button(kFlowHardware)) {
        hardware->setEnabled(v.interfaceType == 0 || HardwareFlowAllowed(v.interfaceType));
    }
    UpdateEnabled();
}

void ComPortPage::Store(PortPageValues& v) const {
    // Without a record the controls hold nothing real, so the values stay untouched.
    if (!model().record) {
        return;
    }
    v.linkMode = static_cast<std::uint8_t>(Chosen<int>(linkMode_, v.linkMode));
    // The mode forms store first, then the page's own fields.
    for (ModeForm* form : forms_) {
        if (form != nullptr) {
            form->Store(v);
        }
    }
    v.interfaceType = Chosen(interface_, v.interfaceType);
    v.baudRate = Chosen(baud_, v.baudRate);
    v.dataBits = Chosen(dataBits_, v.dataBits);
    v.stopBits = Chosen(stopBits_, v.stopBits);
    v.parity = Chosen(parity_, v.parity);
    v.flowControl = Chosen(flow_, v.flowControl);
    v.keepSerialBuffer = Chosen(keep_, v.keepSerialBuffer);
    for (std::size_t k = 0; k < delimiters_.size(); ++k) {
        const DelimiterRow& row = delimiters_[k];
        if (row.choice == nullptr) {
            continue;
        }
        DelimiterControls& c = v.delimiters[k];
        // Rows without an enable box (outside QS) always count as enabled.
        c.enabled = row.enable == nullptr || row.enable->isChecked();
        // -1 (nothing checked) maps to None.
        const int choice = row.choice->checkedId();
        c.choice = choice == 1   ? DelimiterControls::Choice::Timer
                   : choice == 2 ? DelimiterControls::Choice::Characters
                                 : DelimiterControls::Choice::None;
        c.timerText = row.timerText->text().toStdString();
        c.charactersText = row.charactersText->text().toStdString();
    }
    if (alias_ != nullptr) {
        v.alias = alias_->text().toStdString();
    }
    if (ethernet_ != nullptr) {
        v.ethernetPort = ethernet_->value();
    }
}

void ComPortPage::FocusField(const FormVerdict& verdict) {
    // Reads the link mode from the model, not the checked button, so callers sync the sheet first,
    // as ApplyToAll and accept do.
    const std::uint8_t mode = model().values.linkMode;
    if (mode >= kTcpServer && mode <= kUdp && forms_[mode - 1] != nullptr) {
        forms_[mode - 1]->FocusField(verdict);
    } else if (option_ != nullptr) {
        option_->setFocus();
    }
}

void ComPortPage::LinkModeChosen(int mode) {
    if (stack_ != nullptr) {
        // Mode ids 1–3 map to stack pages 0–2.
        stack_->setCurrentIndex(mode - 1);
    }
}

void ComPortPage::InterfaceChosen(int type) {
    QAbstractButton* hardware = flow_->button(kFlowHardware);
    const auto code = static_cast<std::uint8_t>(type);
    // A new interface can rule out the current flow control; FlowControlFor gives the code to
    // keep, and the group changes only when that differs. With nothing checked, only the hardware
    // button's state changes.
    const int now = flow_->checkedId();
    if (now > 0) {
        const int kept = FlowControlFor(code, static_cast<std::uint8_t>(now));
        if (kept != now) {
            Select(flow_, kept);
        }
    }
    hardware->setEnabled(HardwareFlowAllowed(code));
}

void ComPortPage::LocalPortEdited(QLineEdit* field) {
    // An empty port is not checked for conflicts.
    if (field->text().isEmpty()) {
        return;
    }
    // The sender is the ModeForm that emitted localPortEdited, either an inline form or the one in
    // the mode option dialog.
    auto* form = qobject_cast<ModeForm*>(sender());
    if (form == nullptr) {
        return;
    }
    // Synced first, so the conflict check sees every page's current controls.
    const auto other =
        sheet_.Synced().LocalPortConflict(index_, form->Mode(), field->text().toLongLong());
    if (other) {
        sheet_.prompt().Message(res::Format(res::kLocalPortTaken, *other), res::Icon::Warning,
                                res::Buttons::Ok);
        // A taken port gets a '1' appended, so "8080" becomes "80801" and the user must edit it
        // again.
        field->setText(field->text() + QLatin1Char('1'));
    }
}

void ComPortPage::UpdateEnabled() {
    const PortPage& page = model();
    const bool record = page.record.has_value();
    content_->setEnabled(record);
    // Inline delimiter rows are editable only when the record's newDelimiter is 0; otherwise only
    // the advanced button is enabled.
    const bool inline_ = record && page.record->newDelimiter == 0;
    for (const DelimiterRow& row : delimiters_) {
        if (row.choice == nullptr) {
            continue;
        }
        if (row.enable != nullptr) {
            row.enable->setEnabled(inline_);
        }
        const bool on = inline_ && (row.enable == nullptr || row.enable->isChecked());
        for (QWidget* w : std::initializer_list<QWidget*>{row.timer, row.timerText, row.characters,
                                                          row.charactersText}) {
            w->setEnabled(on);
        }
    }
    if (advanced_ != nullptr) {
        advanced_->setEnabled(record && page.record->newDelimiter != 0);
    }
    // The model decides whether apply-to-all is offered for this page; both apply buttons follow
    // it.
    const bool applyToAll = sheet_.model().ApplyToAllEnabled(index_);
    for (QPushButton* button : {applyProperties_, applyLinkMode_}) {
        if (button != nullptr) {
            button->setEnabled(applyToAll);
        }
    }
}

void ComPortPage::OpenModeOption() {
    // An unchecked group gives -1, which becomes 255 as a uint8_t and fails the range check below.
    const std::uint8_t mode = static_cast<std::uint8_t>(linkMode_->checkedId());
    if (mode < kTcpServer || mode > kUdp) {
        return;
    }
    PortSheet& sheet = sheet_.Synced();
    ModeForm* form = MakeModeForm(mode, setup_, sheet_.prompt(), nullptr);
    // The form loads the synced values, so unsaved edits on any page are included.
    form->Load(sheet.page(index_).values);
    ModeFormDialog dialog(form, sheet_.prompt(), this);
    connect(form, &ModeForm::localPortEdited, this, &ComPortPage::LocalPortEdited);
    // exec is replaceable on the sheet; only an accepted dialog stores the form back into the
    // page's values.
    if (sheet_.exec(dialog) == QDialog::Accepted) {
        form->Store(sheet_.model().page(index_).values);
    }
}

void ComPortPage::OpenAdvancedDelimiter() {
    PortPage& page = model();
    if (!page.record) {
        return;
    }
    // The dialog starts from the record's delimiter form, and an accepted result is applied to the
    // record fetched again through model().
    AdvancedDelimiterDialog dialog(AdvancedDelimiterFormOf(*page.record), this);
    if (sheet_.exec(dialog) == QDialog::Accepted) {
        ApplyAdvancedDelimiter(dialog.form(), *model().record);
    }
}

void ComPortPage::ApplyToAll(bool linkMode) {
    // Syncs first so the sheet applies this page's current controls, not the last stored ones.
    PortSheet& sheet = sheet_.Synced();
    FormVerdict verdict;
    {
        const WaitCursor wait;
        verdict = linkMode ? sheet.ApplyLinkModeToAll(index_) : sheet.ApplyPropertiesToAll(index_);
    }
    // On refusal the message is shown and the named field focused. On success every shown page
    // reloads, because other pages' values changed.
    if (!verdict.Accepted()) {
        sheet_.prompt().Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
        FocusField(verdict);
        return;
    }
    sheet_.ReloadAll();
}

// --- Sheet -----------------------------------------------------------------------------------

ComPortSheet::ComPortSheet(const State& start, commands::Form<State>::OkRule ok,
                           res::UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), prompt_(prompt), state_(start),
      tabs_(new QTabWidget(this)), sameModel_(new QCheckBox(T(res::kApplyToSameModel), this)) {
    // By default the page's windows run modally; the member can be swapped.
    exec = [](QDialog& dialog) { return dialog.exec(); };
    setWindowTitle(QString::fromStdString(start.title));
    // One tab per port page; pages already shown in the start state load now, and the rest load in
    // showEvent.
    for (int k = 0; k < state_.sheet.size(); ++k) {
        auto* page = new ComPortPage(*this, k, tabs_);
        pages_.push_back(page);
        tabs_->addTab(page, QString::fromStdString(
                                res::Format(res::kComPageCaption, state_.sheet.page(k).port)));
        if (state_.sheet.page(k).shown) {
            page->Load();
        }
    }
    sameModel_->setChecked(start.applyToAll);
    sameModel_->setEnabled(start.applyToAllEnabled);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(sameModel_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
}

// Writes every page's controls into state_ and returns that sheet, so later reads see the user's
// edits.
PortSheet& ComPortSheet::Synced() {
    for (std::size_t k = 0; k < pages_.size(); ++k) {
        pages_[k]->Store(state_.sheet.page(static_cast<int>(k)).values);
    }
    return state_.sheet;
}

void ComPortSheet::ReloadAll() {
    for (std::size_t k = 0; k < pages_.size(); ++k) {
        if (state_.sheet.page(static_cast<int>(k)).shown) {
            pages_[k]->Load();
        }
    }
}

// Stores the controls into a copy, leaving state_ unchanged, and adds the same-model checkbox.
ComPortSheet::State ComPortSheet::state() const {
    State state = state_;
    for (std::size_t k = 0; k < pages_.size(); ++k) {
        pages_[k]->Store(state.sheet.page(static_cast<int>(k)).values);
    }
    state.applyToAll = sameModel_->isChecked();
    return state;
}

void ComPortSheet::accept() {
    const commands::OkVerdict verdict = rule_(state());
    if (!verdict.accepted) {
        // The focus code packs page and field as page * kPageStride + field; dividing gives the
        // tab and the remainder gives the field.
        const int page = verdict.focusField / State::kPageStride;
        if (page >= 0 && page < static_cast<int>(pages_.size())) {
            tabs_->setCurrentIndex(page);
            // Syncs so FocusField reads the link mode the user actually chose.
            Synced();
            FormVerdict focus;
            focus.field = verdict.focusField % State::kPageStride;
            pages_[static_cast<std::size_t>(page)]->FocusField(focus);
        }
        // A refused verdict always keeps the dialog open, even when the page is out of range and
        // nothing gets focus.
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
