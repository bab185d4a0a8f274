#pragma once
// The device list: one row per device of the table, the discovery engine that fills it, the
// header-click and sort commands, the hot row and the device tip.

#include "inventory/DiscoveryEngine.h"
#include "inventory/FleetDocument.h"
#include "inventory/ListPresenter.h"
#include "inventory/ui/DeviceListModel.h"
#include "inventory/ui/DeviceTipWindow.h"
#include "inventory/ui/QtEngineQueue.h"
#include "platform/TickClock.h"

#include <QTableView>
#include <QTimer>

#include <memory>

namespace inventory::ui {

class DeviceListView final : public QTableView {
    Q_OBJECT
public:
    DeviceListView(FleetDocument& document, EngineSettings settings, QWidget* parent = nullptr);
    ~DeviceListView() override;

    // The first update: the engine's endpoint, ring and threads, then the first search.
    void StartDiscovery();
    // Stops both threads and closes the socket; safe to call twice.
    void StopDiscovery();

    DiscoveryEngine& engine() { return *engine_; }
    ListPresenter& presenter() { return presenter_; }
    DeviceListModel& listModel() { return model_; }
    QtEngineQueue& queue() { return queue_; }
    FleetDocument& document() { return document_; }

    // The focused row when it is also selected (the device of a command), else -1.
    int CurrentRow() const;
    RowSelection SelectionNow() const;
    void ApplySelection(const RowSelection& selection);

    // A click on a column header, and the sort commands (false when nothing happened).
    void ClickHeader(int column);
    bool SortBy(SortKey key);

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
    void UpdateSortIndicator();

    FleetDocument& document_;
    platform::SystemTickClock clock_;
    QtEngineQueue queue_;
    ListPresenter presenter_;
    DeviceListModel model_;
    std::unique_ptr<DiscoveryEngine> engine_;
    DeviceTipWindow* tip_;
    QTimer tipTimer_;
    bool showTips_ = true;
    bool commandRunning_ = false;
};

} // namespace inventory::ui
