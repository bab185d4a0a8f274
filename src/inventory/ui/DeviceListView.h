#pragma once
// The device list: one row per device of the fleet's table, the header clicks, the hot row and
// the device tip. The rows come from the fleet's presenter; the engine's messages arrive through
// the Qt queue.

#include "commands/Fleet.h"
#include "inventory/ui/DeviceListModel.h"
#include "inventory/ui/DeviceTipWindow.h"
#include "inventory/ui/QtEngineQueue.h"

#include <QTableView>
#include <QTimer>

#include <memory>

namespace inventory::ui {

class DeviceListView final : public QTableView {
    Q_OBJECT
public:
    DeviceListView(commands::Fleet& fleet, QtEngineQueue& queue, QWidget* parent = nullptr);
    ~DeviceListView() override;

    // The first update: the engine's endpoint, ring and threads, then the first search.
    void StartDiscovery();
    // Stops both threads and closes the socket; safe to call twice.
    void StopDiscovery();

    DiscoveryEngine& engine() { return fleet_.engine(); }
    ListPresenter& presenter() { return fleet_.presenter(); }
    DeviceListModel& listModel() { return model_; }
    QtEngineQueue& queue() { return queue_; }
    commands::Fleet& fleet() { return fleet_; }

    // The focused row when it is also selected (the device of a command), else -1.
    int CurrentRow() const;
    RowSelection SelectionNow() const;
    void ApplySelection(const RowSelection& selection);

    // A click on a column header: the header-click command over the fleet.
    void ClickHeader(int column);
    // Before a command: the fleet takes the list's selection; after it, the list shows the
    // fleet's (a sort moves the selected rows).
    void HandSelectionToFleet();
    void TakeSelectionFromFleet();
    // The header shows the presenter's sort key and direction.
    void UpdateSortIndicator();

    void SetShowTips(bool on);
    bool showTips() const { return showTips_; }
    DeviceTipWindow& tipWindow() { return *tip_; }

    // Tip requests, in view coordinates: a row's tip or the legend of the "Caution" header.
    void RequestRowTip(int row, QPoint mouse);
    void RequestLegendTip(QPoint mouse);
    void HideTip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SetUpColumns();
    void RequestTip(const QString& text, QPoint mouse);

    commands::Fleet& fleet_;
    QtEngineQueue& queue_;
    DeviceListModel model_;
    DeviceTipWindow* tip_;
    QTimer tipTimer_;
    bool showTips_ = true;
    bool commandRunning_ = false;
};

} // namespace inventory::ui
