/*
 * Shows a VcomPane model as a flat tree list with one row per entry of the model's Rows(), each
 * filled from RowTexts of that row's device and port. Start loads the device file into the model,
 * rebuilds every row and then calls ReconcileAtStart; the destructor saves through SaveAtExit. In
 * between, the port sync reports changes to single rows through its rowChanged callback, and each
 * such change refills only that row. The pane runs no command itself: Delete, double click, the
 * context menu and drops of device rows become signals for the window.
 */
#include "vcom/ui/VirtualComPane.h"

#include "inventory/ui/DeviceListModel.h"
#include "inventory/ui/UiText.h"
#include "resources/StringTable.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>

namespace vcom::ui {

namespace {

// Command ids of the pane's menu.
constexpr int kAddDevices = 32809;
constexpr int kRemoveDevices = 32810;
constexpr int kPortDisable = 32811;
constexpr int kAddManually = 32817;
constexpr int kPortEnable = 32818;
constexpr int kApply = 32819;
constexpr int kPortMapping = 32820;

// Shared by enter, move and drop so that all three agree. Device rows or any URLs pass, and a null
// MIME pointer is refused.
bool CarriesDevices(const QMimeData* data) {
    return data != nullptr &&
           (data->hasFormat(QString::fromLatin1(inventory::ui::kDeviceRowsMimeType)) ||
            data->hasUrls());
}

} // namespace

// Members initialize in declaration order, so model_ and context_ exist before sync_ is built from
// them.
VirtualComPane::VirtualComPane(std::filesystem::path file, RedirectorOpener open,
                               res::UserPrompt& prompt, QWidget* parent)
    : QTreeWidget(parent), file_(std::move(file)), context_{std::move(open), prompt},
      sync_(model_, context_) {
    setObjectName(QStringLiteral("virtualComPane"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList headers;
    for (const std::string& header : commands::VcomColumnHeaders()) {
        headers << QString::fromStdString(header);
    }
    setHeaderLabels(headers);
    // Not stretched, because resizeEvent sets the width of every column from its percentage.
    header()->setStretchLastSection(false);
    // "System" at a ninth of the screen's vertical dots per inch, dark red text.
    QFont face(QStringLiteral("System"));
    // This is integer division, so at 96 dots per inch it gives 10 pixels. The max keeps the size
    // at 1 or more when the division would give 0.
    face.setPixelSize(std::max(1, logicalDpiY() / 9));
    setFont(face);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QColor(128, 64, 64));
    setPalette(colours);
    sync_.rowChanged = [this](int row) { RefreshRow(row); };
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this] { emit commandRequested(kPortMapping); });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { emit contextMenuWanted(viewport()->mapToGlobal(at)); });
}

VirtualComPane::~VirtualComPane() {
    // A destructor cannot pass the failure on, so its detail goes to the prompt as an error with
    // only an OK button.
    if (auto saved = commands::SaveAtExit(model_, file_); !saved) {
        context_.prompt.Message(saved.failure().detail, res::Icon::Error, res::Buttons::Ok);
    }
}

void VirtualComPane::Start() {
    auto loaded = vcom::LoadDevicesIni(file_);
    // A failed load only warns. The model keeps the devices it already had, and the rows are still
    // rebuilt and reconciled.
    if (!loaded) {
        context_.prompt.Message(loaded.failure().detail, res::Icon::Warning, res::Buttons::Ok);
    } else {
        model_.devices = std::move(*loaded);
    }
    Refresh();
    commands::ReconcileAtStart(model_, context_);
}

const std::vector<int>& VirtualComPane::MenuCommands() {
    // The zeros are separators: three commands, a separator, three more, a separator, then apply.
    static const std::vector<int> commands{kAddDevices,  kAddManually, kRemoveDevices, 0,
                                           kPortMapping, kPortEnable,  kPortDisable,   0,
                                           kApply};
    return commands;
}

void VirtualComPane::FillRow(QTreeWidgetItem* item, int row) {
    // at() throws for a row outside Rows(). Each row names a device index and one port of that
    // device.
    const auto at = model_.Rows().at(static_cast<std::size_t>(row));
    const auto texts =
        commands::RowTexts(model_.devices[static_cast<std::size_t>(at.device)], at.port);
    for (int c = 0; c < commands::kVcomColumns; ++c) {
        item->setText(c, QString::fromStdString(texts[static_cast<std::size_t>(c)]));
    }
}

void VirtualComPane::Refresh() {
    // Taken before clear() deletes the items. If row 7 had focus and only 5 rows remain, focus
    // goes to row 4. NoUpdate leaves the selection as it is.
    const int focused = FocusedRow();
    clear();
    const int rows = model_.RowCount();
    for (int row = 0; row < rows; ++row) {
        auto* item = new QTreeWidgetItem(this);
        FillRow(item, row);
    }
    if (rows > 0 && focused >= 0) {
        setCurrentItem(topLevelItem(std::min(focused, rows - 1)), 0, QItemSelectionModel::NoUpdate);
    }
}

void VirtualComPane::RefreshRow(int row) {
    // topLevelItem gives null for a row that is not shown yet, so a change to such a row is
    // dropped.
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        FillRow(item, row);
    }
}

int VirtualComPane::FocusedRow() const {
    const QTreeWidgetItem* item = currentItem();
    // Gives -1 when there is no current item. The cast is there only because indexOfTopLevelItem
    // takes a non-const pointer.
    return item != nullptr ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

std::vector<int> VirtualComPane::SelectedRows() const {
    std::vector<int> rows;
    for (QTreeWidgetItem* item : selectedItems()) {
        rows.push_back(indexOfTopLevelItem(item));
    }
    // Sorted, so callers get rows in ascending order whatever order selectedItems returns.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void VirtualComPane::keyPressEvent(QKeyEvent* event) {
    // Only Delete with no modifier is handled here. Any other key, or Delete with a modifier, goes
    // to the tree's own handling.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit commandRequested(kRemoveDevices);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void VirtualComPane::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    const int width = viewport()->width();
    for (int c = 0; c < commands::kVcomColumns; ++c) {
        // Widths are percentages of the viewport: a viewport of 800 pixels and a percentage of 25
        // give 200. Integer division drops the remainders.
        setColumnWidth(c, width * commands::kVcomColumnWidths[static_cast<std::size_t>(c)] / 100);
    }
}

void VirtualComPane::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesDevices(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void VirtualComPane::dragMoveEvent(QDragMoveEvent* event) {
    // Move must accept as well, or the drop is not allowed.
    if (CarriesDevices(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void VirtualComPane::dropEvent(QDropEvent* event) {
    if (!CarriesDevices(event->mimeData())) {
        event->ignore();
        return;
    }
    // devicesDropped has no arguments, and the dropped data is not read here.
    event->acceptProposedAction();
    emit devicesDropped();
}

} // namespace vcom::ui
