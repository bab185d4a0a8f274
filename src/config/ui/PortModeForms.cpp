/*
 * Builds the editing panels for each network mode (TCP server, TCP client and three UDP variants)
 * and the dialog that hosts one. Each ModeForm copies values in from a PortPageValues with Load
 * and writes its own part back with Store. It validates by storing into a fresh PortPageValues and
 * calling the matching Check function, and it moves focus to whichever field a verdict names.
 * MakeModeForm picks the panel from the mode and the page setup. ModeFormDialog takes ownership of
 * the panel and runs Check on OK; when the check fails, it shows the verdict's text and refocuses
 * instead of closing.
 */
#include "config/ui/PortModeForms.h"

#include "config/ui/AddressControl.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace config::ui {
namespace {

using inventory::ui::T;

void SetAddress(QLineEdit* field, platform::Ipv4 value) {
    field->setText(QString::fromStdString(platform::FormatIpv4(value)));
}

void SetPort(QLineEdit* field, long long value) {
    field->setText(QString::number(value));
}

// Accepts null because optional fields, such as the second destination on a non-QS client form,
// are never created. Only line edits get their text selected; any other widget just takes focus.
void Focus(QWidget* field) {
    if (field == nullptr) {
        return;
    }
    field->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->selectAll();
    }
}

// --- TCP server --------------------------------------------------------------------------------

class TcpServerModeForm final : public ModeForm {
public:
    // Only with qs is the connection-limit combo built; otherwise limit_ stays null, and Load and
    // Store skip it.
    TcpServerModeForm(bool qs, QWidget* parent)
        : ModeForm(parent), qs_(qs), localPort_(PortField(this)),
          filter_(new QCheckBox(T(res::kIpFilterLabel), this)),
          filterAddress_(AddressField(this, 0)),
          virtualCom_(new QCheckBox(T(res::kEnableVirtualCom), this)) {
        auto* form = new QFormLayout(this);
        form->setContentsMargins(0, 0, 0, 0);
        form->addRow(T(res::kLocalPortLabel), localPort_);
        form->addRow(filter_, filterAddress_);
        if (qs_) {
            limit_ = new QComboBox(this);
            for (int n = 1; n <= 4; ++n) {
                limit_->addItem(QString::number(n));
            }
            form->addRow(T(res::kConnectionLimitLabel), limit_);
        }
        form->addRow(virtualCom_);
        // Toggling the filter enables its address field. This fires only on a change, which is why
        // Load also sets the enabled state directly.
        connect(filter_, &QCheckBox::toggled, filterAddress_, &QWidget::setEnabled);
        // textEdited fires for user typing only, not for setText in Load, so listeners hear only
        // about real edits of the local port.
        connect(localPort_, &QLineEdit::textEdited, this,
                [this] { emit localPortEdited(localPort_); });
    }

    void Load(const PortPageValues& v) override {
        SetPort(localPort_, v.server.localPort);
        filter_->setChecked(v.server.filter);
        filterAddress_->setEnabled(v.server.filter);
        SetAddress(filterAddress_, v.server.filterAddress);
        if (limit_ != nullptr) {
            // Stored limits outside 1..4 are clamped before indexing: 0 shows as 1 (index 0) and 7
            // shows as 4 (index 3). Store adds 1 back to the index.
            limit_->setCurrentIndex(std::clamp(v.server.connectionLimit, 1, 4) - 1);
        }
        virtualCom_->setChecked(v.server.virtualCom);
    }
    // Writes only the server part of v; the other modes' values stay as the caller had them.
    void Store(PortPageValues& v) const override {
        v.server.localPort = PortOf(localPort_);
        v.server.filter = filter_->isChecked();
        v.server.filterAddress = AddressOf(filterAddress_);
        if (limit_ != nullptr) {
            v.server.connectionLimit = limit_->currentIndex() + 1;
        }
        v.server.virtualCom = virtualCom_->isChecked();
    }
    FormVerdict Check() const override {
        // The check runs on a default-constructed PortPageValues filled by Store, so it validates
        // exactly what is on screen.
        PortPageValues v;
        Store(v);
        return CheckTcpServer(v.server, qs_);
    }
    void FocusField(const FormVerdict& verdict) override {
        // Only the filter-address code is mapped; every other code focuses the local port.
        Focus(verdict.field == TcpServerForm::kFilterAddressField ? filterAddress_ : localPort_);
    }
    std::uint8_t Mode() const override { return kTcpServer; }

private:
    bool qs_;
    QLineEdit* localPort_;
    QCheckBox* filter_;
    QLineEdit* filterAddress_;
    QComboBox* limit_ = nullptr;
    QCheckBox* virtualCom_;
};

// --- TCP client --------------------------------------------------------------------------------

class TcpClientModeForm final : public ModeForm {
public:
    // With qs the labels switch to the destination wording and a second destination (checkbox,
    // address and port) is added. Without qs those three members stay null.
    TcpClientModeForm(bool qs, QWidget* parent)
        : ModeForm(parent), qs_(qs), destination_(AddressField(this, 0)), port_(PortField(this)),
          virtualCom_(new QCheckBox(T(res::kEnableVirtualCom), this)) {
        auto* form = new QFormLayout(this);
        form->setContentsMargins(0, 0, 0, 0);
        form->addRow(T(qs ? res::kDestinationAddressLabel : res::kClientDestinationLabel),
                     destination_);
        form->addRow(T(qs ? res::kDestinationPortLabel : res::kClientPortLabel), port_);
        if (qs_) {
            second_ = new QCheckBox(T(res::kEnableDestination2), this);
            secondAddress_ = AddressField(this, 0);
            secondPort_ = PortField(this);
            form->addRow(second_, secondAddress_);
            form->addRow(T(res::kDestinationPortLabel), secondPort_);
            // The second address and port follow the checkbox. Load sets them again because
            // setChecked to an unchanged value emits no toggled signal.
            connect(second_, &QCheckBox::toggled, this, [this](bool on) {
                secondAddress_->setEnabled(on);
                secondPort_->setEnabled(on);
            });
        }
        form->addRow(virtualCom_);
    }

    void Load(const PortPageValues& v) override {
        SetAddress(destination_, v.client.destination);
        SetPort(port_, v.client.destinationPort);
        if (second_ != nullptr) {
            second_->setChecked(v.client.second);
            SetAddress(secondAddress_, v.client.secondAddress);
            SetPort(secondPort_, v.client.secondPort);
            secondAddress_->setEnabled(v.client.second);
            secondPort_->setEnabled(v.client.second);
        }
        virtualCom_->setChecked(v.client.virtualCom);
    }
    void Store(PortPageValues& v) const override {
        v.client.destination = AddressOf(destination_);
        v.client.destinationPort = PortOf(port_);
        // Without the second destination, the second fields of v are not written, so they keep the
        // caller's values.
        if (second_ != nullptr) {
            v.client.second = second_->isChecked();
            v.client.secondAddress = AddressOf(secondAddress_);
            v.client.secondPort = PortOf(secondPort_);
        }
        v.client.virtualCom = virtualCom_->isChecked();
    }
    FormVerdict Check() const override {
        PortPageValues v;
        Store(v);
        return CheckTcpClient(v.client, qs_);
    }
    void FocusField(const FormVerdict& verdict) override {
        // A second-destination code on a non-QS form reaches Focus with a null pointer, and Focus
        // ignores it.
        switch (verdict.field) {
        case TcpClientForm::kPortField:
            Focus(port_);
            break;
        case TcpClientForm::kSecondAddressField:
            Focus(secondAddress_);
            break;
        case TcpClientForm::kSecondPortField:
            Focus(secondPort_);
            break;
        default:
            Focus(destination_);
        }
    }
    std::uint8_t Mode() const override { return kTcpClient; }

private:
    bool qs_;
    QLineEdit* destination_;
    QLineEdit* port_;
    QCheckBox* second_ = nullptr;
    QLineEdit* secondAddress_ = nullptr;
    QLineEdit* secondPort_ = nullptr;
    QCheckBox* virtualCom_;
};

// --- UDP, plain ----------------------------------------------------------------------------------

class UdpModeForm final : public ModeForm {
public:
    explicit UdpModeForm(QWidget* parent)
        : ModeForm(parent), localPort_(PortField(this)), destination_(AddressField(this, 0)),
          port_(PortField(this)) {
        auto* form = new QFormLayout(this);
        form->setContentsMargins(0, 0, 0, 0);
        form->addRow(T(res::kLocalPortLabel), localPort_);
        form->addRow(T(res::kDestinationAddressLabel), destination_);
        form->addRow(T(res::kDestinationPortLabel), port_);
        connect(localPort_, &QLineEdit::textEdited, this,
                [this] { emit localPortEdited(localPort_); });
    }
    void Load(const PortPageValues& v) override {
        SetPort(localPort_, v.udp.localPort);
        SetAddress(destination_, v.udp.destination);
        SetPort(port_, v.udp.destinationPort);
    }
    void Store(PortPageValues& v) const override {
        v.udp.localPort = PortOf(localPort_);
        v.udp.destination = AddressOf(destination_);
        v.udp.destinationPort = PortOf(port_);
    }
    FormVerdict Check() const override {
        PortPageValues v;
        Store(v);
        return CheckUdp(v.udp);
    }
    void FocusField(const FormVerdict& verdict) override {
        // The local-port and port codes map to their fields; any other code focuses the
        // destination address.
        Focus(verdict.field == UdpForm::kLocalPortField ? localPort_
              : verdict.field == UdpForm::kPortField    ? port_
                                                        : destination_);
    }
    std::uint8_t Mode() const override { return kUdp; }

private:
    QLineEdit* localPort_;
    QLineEdit* destination_;
    QLineEdit* port_;
};

// --- UDP, QS: destination groups ---------------------------------------------------------------

class UdpGroupsModeForm final : public ModeForm {
public:
    // Keeps every destination group in groups_ but shows one at a time in the shared from, to and
    // port widgets. shown_ is the index on screen. For that group, the widgets, not groups_, hold
    // the latest edits until it is left.
    UdpGroupsModeForm(int groups, res::UserPrompt& prompt, QWidget* parent)
        : ModeForm(parent), prompt_(prompt), localPort_(PortField(this)),
          list_(new QComboBox(this)), enabled_(new QCheckBox(T(res::kUdpGroupEnable), this)),
          from_(AddressField(this, 0)), to_(AddressField(this, 0)), port_(PortField(this)) {
        // At least one group is kept, so shown_ = 0 always indexes a real entry; a groups value of
        // 0 or less still gives a single group labelled 1.
        groups_.resize(static_cast<std::size_t>(std::max(groups, 1)));
        for (int k = 1; k <= static_cast<int>(groups_.size()); ++k) {
            list_->addItem(QString::number(k));
        }
        auto* form = new QFormLayout(this);
        form->setContentsMargins(0, 0, 0, 0);
        form->addRow(T(res::kLocalPortLabel), localPort_);
        auto* row = new QHBoxLayout;
        row->addWidget(list_);
        row->addWidget(enabled_);
        row->addStretch();
        form->addRow(T(res::kUdpDestinationLabel), row);
        form->addRow(T(res::kIpFromLabel), from_);
        form->addRow(T(res::kIpToLabel), to_);
        form->addRow(T(res::kDestinationPortLabel), port_);
        connect(localPort_, &QLineEdit::textEdited, this,
                [this] { emit localPortEdited(localPort_); });
        // Changing the list runs Select, which validates the group being left before switching to
        // the new one.
        connect(list_, &QComboBox::currentIndexChanged, this, &UdpGroupsModeForm::Select);
        // clicked fires only for user clicks, so this check runs when the user unticks a group. If
        // CheckGroupDisable refuses, a warning is shown and the box is ticked again.
        connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
            if (!on) {
                const FormVerdict verdict = CheckGroupDisable(shown_);
                if (!verdict.Accepted()) {
                    prompt_.Message(res::Text(verdict.textId), res::Icon::Warning,
                                    res::Buttons::Ok);
                    enabled_->setChecked(true);
                }
            }
        });
        // toggled fires for both user and programmatic changes, so the fields follow the box after
        // ShowGroup and after the re-tick above.
        connect(enabled_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    }

    void Load(const PortPageValues& v) override {
        SetPort(localPort_, v.udpQs.localPort);
        for (std::size_t k = 0; k < groups_.size(); ++k) {
            // Groups missing from v are reset to a default UdpGroupForm, and any groups in v
            // beyond the form's count are ignored.
            groups_[k] = k < v.udpQs.groups.size() ? v.udpQs.groups[k] : UdpGroupForm{};
        }
        shown_ = 0;
        // The blocker stops setCurrentIndex from running Select, which would read the old widget
        // values and write them over the group just loaded.
        const QSignalBlocker block(list_);
        list_->setCurrentIndex(0);
        ShowGroup();
    }
    void Store(PortPageValues& v) const override {
        v.udpQs.localPort = PortOf(localPort_);
        // groups_ lacks the on-screen edits, so the shown group is replaced with what the widgets
        // hold, and selected records which group was visible.
        v.udpQs.groups = groups_;
        v.udpQs.groups[static_cast<std::size_t>(shown_)] = Shown();
        v.udpQs.selected = shown_;
    }
    FormVerdict Check() const override {
        PortPageValues v;
        Store(v);
        return CheckUdpQs(v.udpQs);
    }
    void FocusField(const FormVerdict& verdict) override {
        // When the failing group is not on screen, the current group is saved first. The list then
        // moves under a blocker, so Select's own check does not run before the failing group is
        // shown.
        if (verdict.group >= 0 && verdict.group != shown_) {
            groups_[static_cast<std::size_t>(shown_)] = Shown();
            shown_ = verdict.group;
            const QSignalBlocker block(list_);
            list_->setCurrentIndex(shown_);
            ShowGroup();
        }
        // Any code other than local port, port and from focuses the to address.
        Focus(verdict.field == UdpQsForm::kLocalPortField   ? localPort_
              : verdict.field == UdpQsForm::kGroupPortField ? port_
              : verdict.field == UdpQsForm::kGroupFromField ? from_
                                                            : to_);
    }
    std::uint8_t Mode() const override { return kUdp; }

private:
    UdpGroupForm Shown() const {
        // Reads the shown group back from the widgets in the brace order enabled, port, from, to.
        return {enabled_->isChecked(), PortOf(port_), AddressOf(from_), AddressOf(to_)};
    }
    void ShowGroup() {
        const UdpGroupForm& g = groups_[static_cast<std::size_t>(shown_)];
        enabled_->setChecked(g.enabled);
        SetAddress(from_, g.from);
        SetAddress(to_, g.to);
        SetPort(port_, g.port);
        UpdateEnabled();
    }
    void UpdateEnabled() {
        const bool on = enabled_->isChecked();
        from_->setEnabled(on);
        to_->setEnabled(on);
        port_->setEnabled(on);
    }
    // Leaving a group checks it; a refused group keeps the list on it.
    void Select(int index) {
        // The group is read before anything changes. On refusal the list is set back to shown_
        // under a blocker so Select does not run again, and the -1 group keeps FocusField's group
        // test from switching groups.
        const UdpGroupForm left = Shown();
        const FormVerdict verdict = CheckUdpGroup(left);
        if (!verdict.Accepted()) {
            prompt_.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
            const QSignalBlocker block(list_);
            list_->setCurrentIndex(shown_);
            FocusField({verdict.textId, verdict.field, -1});
            return;
        }
        // Only an accepted group is written into groups_; after that, the newly chosen group is
        // shown.
        groups_[static_cast<std::size_t>(shown_)] = left;
        shown_ = index;
        ShowGroup();
    }

    res::UserPrompt& prompt_;
    QLineEdit* localPort_;
    QComboBox* list_;
    QCheckBox* enabled_;
    QLineEdit* from_;
    QLineEdit* to_;
    QLineEdit* port_;
    std::vector<UdpGroupForm> groups_;
    int shown_ = 0;
};

// --- UDP with two LAN ranges -----------------------------------------------------------------

class UdpTwoLansModeForm final : public ModeForm {
public:
    explicit UdpTwoLansModeForm(QWidget* parent) : ModeForm(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Two LAN boxes are built, each with its own from, to, destination port and local port
        // fields, and each caption is formatted with k + 1.
        for (int k = 0; k < 2; ++k) {
            Lan& lan = lans_[static_cast<std::size_t>(k)];
            auto* box =
                new QGroupBox(QString::fromStdString(res::Format(res::kLanCaption, k + 1)), this);
            lan.from = AddressField(box, 0);
            lan.to = AddressField(box, 0);
            lan.destinationPort = PortField(box);
            lan.localPort = PortField(box);
            auto* form = new QFormLayout(box);
            form->addRow(new QLabel(T(res::kLanAddressesLabel), box));
            form->addRow(T(res::kLanFromLabel), lan.from);
            form->addRow(T(res::kIpToLabel), lan.to);
            form->addRow(T(res::kDestinationPortLabel), lan.destinationPort);
            form->addRow(T(res::kLocalPortLabel), lan.localPort);
            layout->addWidget(box);
        }
    }
    void Load(const PortPageValues& v) override {
        for (std::size_t k = 0; k < 2; ++k) {
            SetAddress(lans_[k].from, v.lans.lans[k].from);
            SetAddress(lans_[k].to, v.lans.lans[k].to);
            SetPort(lans_[k].destinationPort, v.lans.lans[k].destinationPort);
            SetPort(lans_[k].localPort, v.lans.lans[k].localPort);
        }
    }
    void Store(PortPageValues& v) const override {
        for (std::size_t k = 0; k < 2; ++k) {
            v.lans.lans[k] = {AddressOf(lans_[k].from), AddressOf(lans_[k].to),
                              PortOf(lans_[k].destinationPort), PortOf(lans_[k].localPort)};
        }
    }
    FormVerdict Check() const override {
        PortPageValues v;
        Store(v);
        return CheckTwoLans(v.lans);
    }
    void FocusField(const FormVerdict& verdict) override {
        // Field codes of 10 or more refer to the second LAN, and the remainder picks the field: 12
        // selects lans_[1] with field code 2, while 2 selects lans_[0] with the same code.
        const Lan& lan = lans_[verdict.field >= 10 ? 1 : 0];
        const int field = verdict.field % 10;
        // Codes other than from and to, including any for the local port, focus the destination
        // port.
        Focus(field == TwoLansForm::kFromField ? lan.from
              : field == TwoLansForm::kToField ? lan.to
                                               : lan.destinationPort);
    }
    std::uint8_t Mode() const override { return kUdp; }

private:
    struct Lan {
        QLineEdit* from = nullptr;
        QLineEdit* to = nullptr;
        QLineEdit* destinationPort = nullptr;
        QLineEdit* localPort = nullptr;
    };
    std::array<Lan, 2> lans_{};
};

} // namespace

// Accepts up to seven digits and nothing else, so the text may be empty; this field limits the
// value only by its digit count.
QLineEdit* PortField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,7}")), field));
    field->setMaximumWidth(90);
    return field;
}

long long PortOf(const QLineEdit* field) {
    // QString::toLongLong returns 0 when the text is empty or fails to convert, so a blank field
    // reads as port 0.
    return field->text().toLongLong();
}

ModeForm* MakeModeForm(std::uint8_t mode, const PageSetup& setup, res::UserPrompt& prompt,
                       QWidget* parent) {
    // Any mode other than TCP server or TCP client builds a UDP form. A two-LAN setup takes
    // precedence over the QS layout, and the QS layout in turn gets the grouped form.
    const bool qs = setup.layout == Layout::Qs;
    switch (mode) {
    case kTcpServer:
        return new TcpServerModeForm(qs, parent);
    case kTcpClient:
        return new TcpClientModeForm(qs, parent);
    default:
        if (setup.twoLans) {
            return new UdpTwoLansModeForm(parent);
        }
        if (qs) {
            return new UdpGroupsModeForm(setup.udpGroups, prompt, parent);
        }
        return new UdpModeForm(parent);
    }
}

// The title is chosen from the form's Mode(); all three UDP forms report kUdp and so share one
// title.
ModeFormDialog::ModeFormDialog(ModeForm* form, res::UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), form_(form), prompt_(prompt) {
    setWindowTitle(T(form->Mode() == kTcpServer   ? res::kTcpServerTitle
                     : form->Mode() == kTcpClient ? res::kTcpClientTitle
                                                  : res::kUdpModeTitle));
    // Reparenting makes the dialog own the form, so Qt deletes the form along with the dialog.
    form_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(form_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
}

void ModeFormDialog::accept() {
    const FormVerdict verdict = form_->Check();
    // On a refused verdict the warning is shown and focus moves to the named field, switching
    // group if needed. The dialog then stays open.
    if (!verdict.Accepted()) {
        prompt_.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
        form_->FocusField(verdict);
        return;
    }
    QDialog::accept();
}

} // namespace config::ui
