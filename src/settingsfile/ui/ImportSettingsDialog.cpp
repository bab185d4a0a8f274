/*
 * Builds the import form around a settings file path. Choosing or typing a path reloads the file
 * through the state's load callback. ShowData then redraws the model, address and SNMP fields, the
 * load error and the ports from the state's data. The Preview button runs the state's preview
 * callback on the loaded data and lists each difference with its file and device values. The
 * dialog keeps its own State, which Reload changes. state() lays the path and check boxes over it,
 * and accept() stores that result only when the command's OK rule accepts it. When the dialog is
 * shown with an empty path, the file chooser opens once by itself.
 */
#include "settingsfile/ui/ImportSettingsDialog.h"

#include "inventory/ui/UiText.h"
#include "platform/FixedText.h"
#include "resources/StringTable.h"
#include "settingsfile/ui/ExportSettingsDialog.h"
#include "settingsfile/ui/PortView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace settingsfile::ui {
namespace {

using inventory::ui::T;

// A read-only box that starts empty. ShowData fills it and refills it after each reload.
QLineEdit* ShownField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

} // namespace

ImportSettingsDialog::ImportSettingsDialog(const State& start, commands::Form<State>::OkRule ok,
                                           QWidget* parent)
    : QDialog(parent), rule_(std::move(ok)), state_(start),
      path_(new QLineEdit(QString::fromStdString(start.path), this)), model_(new QLabel(this)),
      ip_(ShownField(this)), mask_(ShownField(this)), gateway_(ShownField(this)),
      name_(ShownField(this)), location_(ShownField(this)), contact_(ShownField(this)),
      error_(new QLabel(this)), ports_(new PortView(this)),
      applyToAll_(new QCheckBox(T(res::kImportApplyAll), this)),
      popup_(new QCheckBox(T(start.zeta ? res::kImportPopupZeta : res::kImportPopup), this)),
      previewButton_(new QPushButton(T(res::kPreviewButton), this)),
      previewStatus_(new QLabel(this)), preview_(new QTreeWidget(this)) {
    setWindowTitle(QString::fromStdString(start.title));
    error_->setWordWrap(true);
    previewStatus_->setWordWrap(true);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(browse);

    auto* fields = new QFormLayout;
    fields->addRow(T(res::kSettingsPathLabel), pathRow);
    fields->addRow(T(res::kSettingsModelLabel), model_);
    fields->addRow(T(res::kSettingsIpLabel), ip_);
    fields->addRow(T(res::kSettingsMaskLabel), mask_);
    fields->addRow(T(res::kSettingsGatewayLabel), gateway_);
    fields->addRow(T(res::kSnmpNameLabel), name_);
    fields->addRow(T(res::kSnmpLocationLabel), location_);
    fields->addRow(T(res::kSnmpContactLabel), contact_);

    // The catalogue gives the column titles separated by tabs. Three columns match the three texts
    // Preview sets on each row.
    const QStringList header = T(res::kPreviewHeader).split(QLatin1Char('\t'));
    preview_->setColumnCount(3);
    preview_->setHeaderLabels(header);
    preview_->setRootIsDecorated(false);
    preview_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* previewRow = new QHBoxLayout;
    previewRow->addWidget(previewButton_);
    previewRow->addWidget(previewStatus_, 1);

    // Apply-to-all starts checked only when it is both requested and allowed, so a disabled box is
    // never shown checked.
    applyToAll_->setChecked(start.applyToAll && start.applyToAllEnabled);
    applyToAll_->setEnabled(start.applyToAllEnabled);
    // Popup keeps its start value, but UpdateChoices disables it unless apply-to-all is checked.
    popup_->setChecked(start.popup);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(error_);
    layout->addWidget(ports_, 1);
    layout->addLayout(previewRow);
    layout->addWidget(preview_, 1);
    layout->addWidget(applyToAll_);
    layout->addWidget(popup_);
    layout->addWidget(inventory::ui::OkCancelButtons(this));
    setMinimumSize(560, 720);

    connect(browse, &QPushButton::clicked, this, &ImportSettingsDialog::Browse);
    // Every change of the path text, whether typed or set by Browse, rereads the file.
    connect(path_, &QLineEdit::textChanged, this, &ImportSettingsDialog::Reload);
    connect(previewButton_, &QPushButton::clicked, this, &ImportSettingsDialog::Preview);
    connect(applyToAll_, &QCheckBox::toggled, this, &ImportSettingsDialog::UpdateChoices);
    // Shows whatever data the start state already holds, before any reload happens.
    ShowData();
    UpdateChoices();
}

void ImportSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a remembered file the chooser opens at once.
    if (!browsedAtStart_ && path_->text().isEmpty()) {
        // The flag limits the automatic chooser to the first show with an empty path, not every
        // later show.
        browsedAtStart_ = true;
        // A zero-delay timer defers the chooser until the dialog has finished showing, instead of
        // opening it inside the show event.
        QTimer::singleShot(0, this, &ImportSettingsDialog::Browse);
    }
}

// Popup only applies together with apply-to-all, so it is enabled only then. Its check mark is
// left as it is, and state() ignores it when apply-to-all is off.
void ImportSettingsDialog::UpdateChoices() {
    popup_->setEnabled(applyToAll_->isChecked());
}

void ImportSettingsDialog::Browse() {
    // Opens a chooser for an existing file, starting at the current path. If the chooser is
    // cancelled, nothing changes.
    QFileDialog dialog(this, QString(), path_->text(), AdmFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("adm"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        path_->setText(dialog.selectedFiles().front());
        Reload(); // the same name again is read again
    }
}

void ImportSettingsDialog::Reload() {
    // Copies the path into the held state and lets the load callback update that state from the
    // file. Without a callback, the previous data stays.
    state_.path = path_->text().toStdString();
    if (state_.load) {
        state_.load(state_);
    }
    // Any old preview described the previous file, so both the list and its status are cleared.
    preview_->clear();
    previewStatus_->clear();
    ShowData();
}

void ImportSettingsDialog::ShowData() {
    const bool read = state_.data.has_value();
    // Without data, every field is blanked. The addresses become empty strings, and the text
    // fields show what FieldText gives for a default summary.
    const SettingsSummary summary = read ? state_.data->summary : SettingsSummary{};
    const auto address = [&](platform::Ipv4 a) {
        return read ? QString::fromStdString(platform::FormatIpv4(a)) : QString();
    };
    model_->setText(QString::fromStdString(std::string(platform::FieldText(summary.modelName))));
    ip_->setText(address(summary.ipAddress));
    mask_->setText(address(summary.netmask));
    gateway_->setText(address(summary.gateway));
    name_->setText(QString::fromStdString(std::string(platform::FieldText(summary.snmpName))));
    location_->setText(
        QString::fromStdString(std::string(platform::FieldText(summary.snmpLocation))));
    contact_->setText(
        QString::fromStdString(std::string(platform::FieldText(summary.snmpContact))));
    error_->setText(QString::fromStdString(state_.loadError));
    // The error label takes up space only when there is a load error message.
    error_->setVisible(!state_.loadError.empty());
    // The file's ports are copied into a PortList for the view. With no data, the empty list
    // clears the view.
    PortList ports;
    if (read) {
        for (const auto& p : state_.data->ports) {
            ports.push_back(p);
        }
    }
    ports_->SetPorts(ports, state_.category);
    // Preview needs both loaded data and a preview callback.
    previewButton_->setEnabled(read && static_cast<bool>(state_.preview));
}

void ImportSettingsDialog::Preview() {
    // Clears the old rows first, then runs the preview callback on the loaded data under a wait
    // cursor. An empty optional means the device could not be read. An empty list means no
    // differences. Otherwise the status gives the count and each difference becomes a row.
    preview_->clear();
    if (!state_.data || !state_.preview) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const commands::ImportPreview diff = state_.preview(*state_.data);
    QApplication::restoreOverrideCursor();
    if (!diff) {
        previewStatus_->setText(T(res::kPreviewUnread));
        return;
    }
    if (diff->empty()) {
        previewStatus_->setText(T(res::kPreviewSame));
        return;
    }
    previewStatus_->setText(
        QString::fromStdString(res::Format(res::kPreviewCount, static_cast<int>(diff->size()))));
    for (const SettingDifference& d : *diff) {
        auto* item = new QTreeWidgetItem(preview_);
        // Each row shows "[section] key", then the file value and the device value. "-" stands for
        // a value that one side lacks. Example: a key present only in the file shows "-" in the
        // device column.
        item->setText(0, QString::fromStdString("[" + d.section + "] " + d.key));
        item->setText(1, d.file ? QString::fromStdString(*d.file) : QStringLiteral("-"));
        item->setText(2, d.device ? QString::fromStdString(*d.device) : QStringLiteral("-"));
    }
}

ImportSettingsDialog::State ImportSettingsDialog::state() const {
    // Lays the path and check boxes over the held state. Apply-to-all counts only when the state
    // allows it.
    State current = state_;
    current.path = path_->text().toStdString();
    current.applyToAll = applyToAll_->isChecked() && state_.applyToAllEnabled;
    // Popup counts only together with apply-to-all, so a popup box left checked while disabled
    // reports false.
    current.popup = current.applyToAll && popup_->isChecked();
    return current;
}

void ImportSettingsDialog::accept() {
    // The held state is replaced only after the rule accepts. On refusal it stays as it was, and
    // the path text is focused and selected so it can be retyped.
    const State current = state();
    const commands::OkVerdict verdict = rule_(current);
    if (!verdict.accepted) {
        path_->setFocus();
        path_->selectAll();
        return;
    }
    state_ = current;
    QDialog::accept();
}

} // namespace settingsfile::ui
