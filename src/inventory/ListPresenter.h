#pragma once
// Turns the discovery engine's table events into row operations of the device list, and runs the
// re-sorting that the header clicks and sort commands ask for.
//
// The presenter keeps its own copy of the row texts in display order, so the widget side sees
// each change as one insert, removal or cell update (the table has already changed when the
// engine reports it). Rows follow the table order when the direction is ascending and the
// reversed order otherwise; column 0 is the 1-based row position.

#include "inventory/DeviceText.h"
#include "inventory/DiscoveryEngine.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace inventory {

using RowCells = std::array<std::string, kColumnCount>;

// What the list widget does with the presenter's changes. Begin/End pairs bracket the change of
// the presenter's rows, as item models need.
class ListSink {
public:
    virtual ~ListSink() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsert(int position) { (void)position; }
    virtual void EndInsert() {}
    virtual void BeginRemove(int position) { (void)position; }
    virtual void EndRemove() {}
    // Cells of rows first..last (inclusive) changed; columns first..last.
    virtual void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
        (void)firstRow, (void)lastRow, (void)firstColumn, (void)lastColumn;
    }
    // The number of rows, for the status bar.
    virtual void CountPosted(int count) { (void)count; }
    // The tip window hides and the hot row is cleared before a row is inserted.
    virtual void HideTip() {}
    virtual void ResetAcknowledged(platform::Ipv4 device) { (void)device; }
    virtual void CommandBegin() {}
    virtual void CommandEnd() {}
};

// A record's identity: model name, IPv4 and MAC.
struct DeviceIdentity {
    std::string modelName;
    platform::Ipv4 ipAddress = 0;
    platform::Mac macAddress{};
    bool operator==(const DeviceIdentity&) const = default;
};
DeviceIdentity IdentityOf(const DeviceRecord& record);

// The list's selection as row positions.
struct RowSelection {
    int focused = -1; // the focused row, -1 for none
    std::vector<int> selected;
    bool operator==(const RowSelection&) const = default;
};

// The column a header click sorts by, or nullopt for "No." and "Caution".
std::optional<SortKey> SortKeyOfColumn(int column);

class ListPresenter final : public DiscoveryListener {
public:
    ListPresenter(DeviceTable& table, bool ascending);

    void SetSink(ListSink* sink) { sink_ = sink; }

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const RowCells& Row(int position) const { return rows_[static_cast<std::size_t>(position)]; }
    // The record shown at a row; null outside the list.
    const DeviceRecord* RecordAt(int position) const;
    bool ascending() const { return ascending_; }
    SortKey sortKey() const { return table_.sortKey(); }

    // Deletes all rows and inserts every record again in display order.
    void Refill();

    // A click on a column header: sort by the column's key and flip the direction. The selection
    // is carried over by record identity; returns it as positions in the new order. A column
    // without a key changes nothing.
    RowSelection HeaderClicked(int column, const RowSelection& before);
    // A sort command: sort by the key and keep the direction. nullopt (nothing happened) when
    // the key is already current.
    std::optional<RowSelection> SortCommand(SortKey key, const RowSelection& before);
    // Sort commands are offered only while the list has rows.
    bool SortCommandEnabled() const { return !rows_.empty(); }

    // DiscoveryListener.
    void OnTableCleared() override;
    void OnRecordInserted(int slot, int otherIpSlot, int otherMacSlot) override;
    void OnRecordRefreshed(int slot) override;
    void OnRecordRemoved(int slot, int otherIpSlot, int otherMacSlot) override;
    void OnCountChanged(int count) override;
    void OnMerged() override;
    void OnResetAck(platform::Ipv4 device) override;
    void OnCommandBegin() override;
    void OnCommandEnd() override;

private:
    int PositionOfSlot(int slot, int count) const;
    RowCells CellsOf(int position) const;
    void RedrawCaution(int position);
    // The rows of records whose duplicate mark changed (table slots, -1 for none).
    void RedrawCautionOf(int otherIpSlot, int otherMacSlot);
    void Renumber(int from);
    RowSelection Reorder(std::optional<SortKey> key, bool flip, const RowSelection& before);

    DeviceTable& table_;
    bool ascending_;
    std::vector<RowCells> rows_;
    ListSink nullSink_;
    ListSink* sink_ = &nullSink_;
    ListSink& sink() { return sink_ ? *sink_ : nullSink_; }
};

} // namespace inventory
