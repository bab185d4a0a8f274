#pragma once
// The device list's item model over the list presenter's rows.

#include "inventory/ListPresenter.h"

#include <QAbstractTableModel>
#include <QColor>

namespace inventory::ui {

// The drag format of device rows.
inline constexpr char kDeviceRowsMimeType[] = "TavoPortelle";

class DeviceListModel final : public QAbstractTableModel, public ListSink {
    Q_OBJECT
public:
    explicit DeviceListModel(ListPresenter& presenter, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged (onto the virtual COM pane) in the "TavoPortelle" format.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The hot row follows the mouse; -1 for none.
    void SetHotRow(int row);
    int hotRow() const { return hotRow_; }

    // ListSink.
    void BeginReset() override;
    void EndReset() override;
    void BeginInsert(int position) override;
    void EndInsert() override;
    void BeginRemove(int position) override;
    void EndRemove() override;
    void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) override;
    void CountPosted(int count) override { emit countPosted(count); }
    void HideTip() override { emit hideTip(); }
    void ResetAcknowledged(platform::Ipv4 device) override { emit resetAcknowledged(device); }
    void CommandBegin() override { emit commandRunning(true); }
    void CommandEnd() override { emit commandRunning(false); }

signals:
    void countPosted(int count);
    void hideTip();
    void resetAcknowledged(quint32 device);
    void commandRunning(bool running);

private:
    ListPresenter& presenter_;
    int hotRow_ = -1;
};

} // namespace inventory::ui
