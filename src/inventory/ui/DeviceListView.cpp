/*
 * Shows the device list as a table over DeviceListModel and joins it to the fleet: it starts and
 * stops discovery, and passes header clicks to the fleet's sort command, moving the row selection
 * to the fleet before the command and back after it. It also runs the hover tip. An event filter
 * on the cell and header viewports tracks the hot row and places the tip, then starts a
 * single-shot one-second timer that shows it. A change of row, a running command or the tips
 * option turned off hides the tip. The model relays the presenter's hide-tip and command notices
 * to this view.
 */
#include "inventory/ui/DeviceListView.h"

#include "commands/SearchCommands.h"
#include "inventory/TipText.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>

#include <array>

namespace inventory::ui {

namespace {

// Column widths in percent of the screen width.
constexpr std::array<int, kColumnCount> kWidthPercent{4, 6, 14, 13, 15, 15, 6, 58};
const QColor kListText(64, 128, 64);

// Returns -1 when no column sorts by the key; setSortIndicator takes -1 as showing no indicator.
int ColumnOfKey(SortKey key) {
    for (int column = 0; column < kColumnCount; ++column) {
        if (SortKeyOfColumn(column) == key) {
            return column;
        }
    }
    return -1;
}

} // namespace

DeviceListView::DeviceListView(commands::Fleet& fleet, QtEngineQueue& queue, QWidget* parent)
    : QTableView(parent), fleet_(fleet), queue_(queue), model_(fleet.presenter()),
      tip_(new DeviceTipWindow(this)) {
    // Read once here; later changes arrive through SetShowTips.
    showTips_ = fleet.options().showTips;

    setModel(&model_);
    SetUpColumns();
    fleet.presenter().Refill();

    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(kTipDelayMilliseconds);
    connect(&tipTimer_, &QTimer::timeout, this, [this] {
        if (showTips_ && !commandRunning_) {
            tip_->show();
            tip_->raise();
        }
    });
    connect(&model_, &DeviceListModel::hideTip, this, &DeviceListView::HideTip);
    // While a command runs no tip appears: RequestTip refuses, and the timer's handler checks the
    // flag again.
    connect(&model_, &DeviceListModel::commandRunning, this, [this](bool running) {
        commandRunning_ = running;
        if (running) {
            HideTip();
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DeviceListView::ClickHeader);
}

DeviceListView::~DeviceListView() {
    // Stops discovery and detaches the queue so it no longer refers to the engine once the view is
    // gone.
    StopDiscovery();
    HideTip();
}

void DeviceListView::SetUpColumns() {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(false);
    setMouseTracking(true);
    viewport()->installEventFilter(this);
    verticalHeader()->hide();

    // The list reads at the frame's size (dots per inch * 10 / 72): a nominal height of dots per
    // inch / 9 in a scalable face would show smaller than users know the list.
    QFont listFont = font();
    // Example: 96 dots per inch gives 960 / 72 = 13 pixels; the max keeps at least 1.
    listFont.setPixelSize(std::max(1, logicalDpiY() * 10 / 72));
    listFont.setWeight(QFont::Normal);
    setFont(listFont);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Computed after setFont so fontMetrics() measures the list's font; each row is 4 pixels
    // taller than a line.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, kListText);
        // The selection stays visible when the list loses the focus.
        colours.setColor(group, QPalette::Highlight,
                         palette().color(QPalette::Active, QPalette::Highlight));
        colours.setColor(group, QPalette::HighlightedText,
                         palette().color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(colours);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    header->setMouseTracking(true);
    header->viewport()->setMouseTracking(true);
    header->viewport()->installEventFilter(this);
    header->setSortIndicatorShown(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the widths are taken from 1024 pixels.
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    for (int column = 0; column < kColumnCount; ++column) {
        // Example: on a 1920-pixel screen column 2 gets 1920 * 14 / 100 - 1 = 267 pixels, and no
        // column is narrower than 8. The percentages add up to 131, so together the columns are
        // wider than the screen.
        setColumnWidth(
            column,
            std::max(8, screenWidth * kWidthPercent[static_cast<std::size_t>(column)] / 100 - 1));
    }
    UpdateSortIndicator();
}

void DeviceListView::UpdateSortIndicator() {
    const int column = ColumnOfKey(presenter().sortKey());
    horizontalHeader()->setSortIndicator(column, presenter().ascending() ? Qt::AscendingOrder
                                                                         : Qt::DescendingOrder);
}

void DeviceListView::StartDiscovery() {
    // While the engine runs, a second call changes nothing; otherwise the queue is attached before
    // the fleet starts discovery.
    if (engine().Running()) {
        return;
    }
    queue_.Attach(&engine());
    fleet_.StartDiscovery();
}

void DeviceListView::StopDiscovery() {
    fleet_.StopDiscovery();
    queue_.Attach(nullptr);
}

int DeviceListView::CurrentRow() const {
    const QModelIndex current = currentIndex();
    // Only a focused row that is also selected counts; focus left on a deselected row gives -1.
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) {
        return -1;
    }
    return current.row();
}

RowSelection DeviceListView::SelectionNow() const {
    RowSelection selection;
    const QModelIndex current = currentIndex();
    selection.focused = current.isValid() ? current.row() : -1;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        selection.selected.push_back(index.row());
    }
    // selectedRows() has no set order; sorting gives ascending row numbers, so the comparison in
    // TakeSelectionFromFleet sees equal selections of the same rows as equal.
    std::sort(selection.selected.begin(), selection.selected.end());
    return selection;
}

void DeviceListView::ApplySelection(const RowSelection& selection) {
    QItemSelection items;
    for (const int row : selection.selected) {
        // Rows past the current model are dropped, so a selection taken before the list shrank
        // cannot name absent rows.
        if (row >= 0 && row < model_.rowCount()) {
            items.select(model_.index(row, 0), model_.index(row, kColumnCount - 1));
        }
    }
    selectionModel()->select(items, QItemSelectionModel::ClearAndSelect);
    if (selection.focused >= 0 && selection.focused < model_.rowCount()) {
        // NoUpdate moves the focus without touching the selection just set; a focused row out of
        // range leaves the focus and scroll position as they were.
        selectionModel()->setCurrentIndex(model_.index(selection.focused, 0),
                                          QItemSelectionModel::NoUpdate);
        scrollTo(model_.index(selection.focused, 0));
    }
}

void DeviceListView::HandSelectionToFleet() {
    fleet_.selection() = SelectionNow();
}

void DeviceListView::TakeSelectionFromFleet() {
    // The widget's selection is replaced only when it differs, so an unchanged selection causes no
    // selection change or scroll.
    if (fleet_.selection() != SelectionNow()) {
        ApplySelection(fleet_.selection());
    }
}

void DeviceListView::ClickHeader(int column) {
    // The sort command works on the fleet's copy of the selection: it is handed over first and
    // read back after, so the selection the command leaves in the fleet becomes the widget's.
    HandSelectionToFleet();
    commands::ClickHeader(fleet_, column);
    TakeSelectionFromFleet();
    UpdateSortIndicator();
}

void DeviceListView::SetShowTips(bool on) {
    showTips_ = on;
    if (!on) {
        HideTip();
    }
}

void DeviceListView::HideTip() {
    tipTimer_.stop();
    tip_->hide();
}

void DeviceListView::RequestTip(const QString& text, QPoint mouse) {
    // A visible tip is not moved: moves within one row return here until HideTip runs on a change
    // of row or header section. Before it shows, each move places the tip again and restarts the
    // timer, so it appears one second after the mouse stops.
    if (!showTips_ || commandRunning_ || tip_->isVisible()) {
        return;
    }
    tip_->SetTipText(text);
    // TipPosition works in this view's coordinates, so callers map the mouse into the view first,
    // and the result is mapped to the screen for move().
    const TipPoint at =
        TipPosition({mouse.x(), mouse.y()}, tip_->width(), tip_->height(), width(), height());
    tip_->move(mapToGlobal(QPoint(at.x, at.y)));
    tipTimer_.start();
}

void DeviceListView::RequestRowTip(int row, QPoint mouse) {
    if (const DeviceRecord* record = presenter().RecordAt(row)) {
        RequestTip(QString::fromStdString(DeviceTipText(*record)), mouse);
    }
}

void DeviceListView::RequestLegendTip(QPoint mouse) {
    RequestTip(QString::fromStdString(LegendTipText()), mouse);
}

bool DeviceListView::eventFilter(QObject* watched, QEvent* event) {
    QWidget* header = horizontalHeader()->viewport();
    if (watched == viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // rowAt gives -1 below the last row, which clears the hot row and asks for no tip.
            const int row = rowAt(pos.y());
            if (row != model_.hotRow()) {
                HideTip();
                model_.SetHotRow(row);
            }
            if (row >= 0) {
                RequestRowTip(row, viewport()->mapTo(this, pos));
            }
        } else if (event->type() == QEvent::Leave) {
            HideTip();
            model_.SetHotRow(-1);
        }
    } else if (watched == header) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Only column 1's header shows the legend of the marks; any other section hides the
            // tip.
            if (horizontalHeader()->logicalIndexAt(pos.x()) == 1) {
                RequestLegendTip(header->mapTo(this, pos));
            } else {
                HideTip();
            }
        } else if (event->type() == QEvent::Leave) {
            HideTip();
        }
    }
    // Every event then goes on to the table's own handling, including mouse moves.
    return QTableView::eventFilter(watched, event);
}

void DeviceListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a row is the log-in/log-out of the device: the window listens to
    // doubleClicked(). The rows are never edited in place.
    if (indexAt(event->position().toPoint()).isValid()) {
        // A double click outside any row is accepted here without emitting anything.
        emit doubleClicked(indexAt(event->position().toPoint()));
    }
    event->accept();
}

} // namespace inventory::ui
