/*
 * Shows one port of a port list at a time. A combo box names the ports COM1, COM2, … by position,
 * and a two-column tree lists the chosen port's label and value lines as PortDisplayLines builds
 * them for the category. The widget keeps its own copy of the ports, and SetPort replaces a single
 * entry. Changing the combo choice redraws the lines and emits portChosen with the 1-based port
 * number.
 */
#include "settingsfile/ui/PortView.h"

#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"
#include "settingsfile/PortLines.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace settingsfile::ui {

using inventory::ui::T;

PortView::PortView(QWidget* parent)
    : QWidget(parent), chooser_(new QComboBox(this)), ethernet_(new QLabel(this)),
      lines_(new QTreeWidget(this)) {
    // The tree only displays: it has no header and no selection, and its label column sizes to its
    // text.
    lines_->setColumnCount(2);
    lines_->setHeaderHidden(true);
    lines_->setRootIsDecorated(false);
    lines_->setSelectionMode(QAbstractItemView::NoSelection);
    lines_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* top = new QHBoxLayout;
    top->addWidget(chooser_);
    top->addWidget(ethernet_);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(lines_);
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this] {
        Show();
        emit portChosen(chosenPort());
    });
}

void PortView::SetPorts(const PortList& ports, config::Category category) {
    ports_ = ports;
    category_ = category;
    // Blocks the combo's signals while it is refilled, so rebuilding it emits no portChosen. Show
    // is called directly at the end instead.
    const QSignalBlocker block(chooser_);
    chooser_->clear();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        chooser_->addItem(QStringLiteral("COM%1").arg(i + 1));
    }
    // Index -1 leaves no port chosen, so chosenPort returns 0 for an empty list.
    chooser_->setCurrentIndex(ports_.empty() ? -1 : 0);
    Show();
}

void PortView::SetPort(int port, const std::optional<config::PortRecord>& record) {
    // Port numbers outside the list are ignored. Example: with 3 ports, both 0 and 4 do nothing.
    if (port < 1 || port > static_cast<int>(ports_.size())) {
        return;
    }
    ports_[static_cast<std::size_t>(port - 1)] = record;
    if (port == chosenPort()) {
        Show();
    }
}

int PortView::chosenPort() const {
    // The combo's -1 for "no item" maps to 0.
    return chooser_->currentIndex() + 1;
}

void PortView::Show() {
    lines_->clear();
    ethernet_->clear();
    const int port = chosenPort();
    // A port without a record is shown as the cleared view only.
    if (port < 1 || port > static_cast<int>(ports_.size()) ||
        !ports_[static_cast<std::size_t>(port - 1)]) {
        return;
    }
    const config::PortRecord& record = *ports_[static_cast<std::size_t>(port - 1)];
    // The ethernet port number is shown only for categories where IsZeta holds.
    if (config::IsZeta(category_)) {
        ethernet_->setText(T(res::kSettingsEthernetLabel) +
                           QStringLiteral(" %1").arg(record.ethernetPort));
    }
    for (const DisplayLine& line : PortDisplayLines(record, category_)) {
        auto* item = new QTreeWidgetItem(lines_);
        item->setText(0, QString::fromStdString(line.label));
        item->setText(1, QString::fromStdString(line.value));
        // A line with no label acts as a heading. Its value moves into column 0 and spans both
        // columns.
        if (line.label.empty()) {
            item->setFirstColumnSpanned(true);
            item->setText(0, QString::fromStdString(line.value));
        }
    }
}

} // namespace settingsfile::ui
