/*
 * Mirrors the device table into a copy of row texts and reports each change to the sink as a
 * bracketed insert, removal, reset or cell update. Engine events arrive with table slots, which
 * PositionOfSlot turns into row positions by the current direction. When the copy and the table
 * disagree in size or position, Refill rebuilds every row. Reorder resorts or flips, refills, and
 * carries the selection across by model name, IPv4 and MAC rather than by position.
 */
#include "inventory/ListPresenter.h"

#include <algorithm>

namespace inventory {

DeviceIdentity IdentityOf(const DeviceRecord& record) {
    return {std::string(FieldText(record.modelName)), record.ipAddress, record.macAddress};
}

// Columns 0 and 1 and any column past 7 have no key, so HeaderClicked leaves the list as it is.
std::optional<SortKey> SortKeyOfColumn(int column) {
    switch (column) {
    case 2:
        return SortKey::Model;
    case 3:
        return SortKey::Ipv4;
    case 4:
        return SortKey::Mac;
    case 5:
        return SortKey::HostName;
    case 6:
        return SortKey::Kernel;
    case 7:
        return SortKey::ApInfo;
    default:
        return std::nullopt;
    }
}

ListPresenter::ListPresenter(DeviceTable& table, bool ascending)
    : table_(table), ascending_(ascending) {}

const DeviceRecord* ListPresenter::RecordAt(int position) const {
    if (position < 0 || position >= rowCount()) {
        return nullptr;
    }
    return table_.ItemAt(position, ascending_);
}

// Descending rows read the table backwards: with count 5, slot 1 is position 3 and slot 4 is
// position 0.
int ListPresenter::PositionOfSlot(int slot, int count) const {
    return ascending_ ? slot : count - 1 - slot;
}

RowCells ListPresenter::CellsOf(int position) const {
    const DeviceRecord* record = table_.ItemAt(position, ascending_);
    return record ? RowTexts(*record, position) : RowCells{};
}

void ListPresenter::RedrawCaution(int position) {
    if (position < 0 || position >= rowCount()) {
        return;
    }
    const DeviceRecord* record = table_.ItemAt(position, ascending_);
    if (!record) {
        return;
    }
    // The marks are rebuilt from the record, so they always stand in their fixed order.
    auto& cell = rows_[static_cast<std::size_t>(position)][1];
    const std::string text = CautionText(*record);
    // The sink hears of the caution cell only when its text changed, so redrawing unchanged rows,
    // as OnMerged does for all of them, sends no update.
    if (cell != text) {
        cell = text;
        sink().CellsChanged(position, position, 1, 1);
    }
}

void ListPresenter::RedrawCautionOf(int otherIpSlot, int otherMacSlot) {
    for (const int other : {otherIpSlot, otherMacSlot}) {
        // Slots are checked against the table's current count, which also rejects -1 for no other
        // record.
        if (other >= 0 && other < table_.count()) {
            RedrawCaution(PositionOfSlot(other, table_.count()));
        }
    }
}

// Rewrites the 1-based numbers in column 0 from `from` to the last row and reports them as one
// range; a negative start counts as 0, and a start past the rows does nothing.
void ListPresenter::Renumber(int from) {
    if (from >= rowCount()) {
        return;
    }
    for (int position = std::max(from, 0); position < rowCount(); ++position) {
        rows_[static_cast<std::size_t>(position)][0] = std::to_string(position + 1);
    }
    sink().CellsChanged(std::max(from, 0), rowCount() - 1, 0, 0);
}

void ListPresenter::Refill() {
    sink().BeginReset();
    rows_.clear();
    for (int position = 0; position < table_.count(); ++position) {
        rows_.push_back(CellsOf(position));
    }
    sink().EndReset();
}

void ListPresenter::OnTableCleared() {
    sink().HideTip();
    sink().BeginReset();
    rows_.clear();
    sink().EndReset();
}

void ListPresenter::OnRecordInserted(int slot, int otherIpSlot, int otherMacSlot) {
    sink().HideTip();
    // The table already holds the new record, so its count is used: descending with 4 records
    // after the insert, slot 0 maps to position 3, equal to the old row count, which appends.
    const int position = PositionOfSlot(slot, table_.count());
    if (position < 0 || position > rowCount()) {
        Refill(); // the copy lost step with the table: show the table as it is
        return;
    }
    sink().BeginInsert(position);
    rows_.insert(rows_.begin() + position, CellsOf(position));
    sink().EndInsert();
    // Rows after the new one moved down by one, so only their numbers need rewriting.
    Renumber(position + 1);
    RedrawCautionOf(otherIpSlot, otherMacSlot);
}

void ListPresenter::OnRecordRefreshed(int slot) {
    const int position = PositionOfSlot(slot, table_.count());
    if (position < 0 || position >= rowCount()) {
        return;
    }
    rows_[static_cast<std::size_t>(position)] = CellsOf(position);
    sink().CellsChanged(position, position, 0, kColumnCount - 1);
}

void ListPresenter::OnRecordRemoved(int slot, int otherIpSlot, int otherMacSlot) {
    // The table has dropped the record already: positions before the removal count one more row.
    const int position = PositionOfSlot(slot, rowCount());
    // A row count that is not exactly one above the table's means the copy missed an event, so the
    // whole list is rebuilt instead.
    if (position < 0 || position >= rowCount() || rowCount() != table_.count() + 1) {
        Refill();
        return;
    }
    sink().HideTip();
    sink().BeginRemove(position);
    rows_.erase(rows_.begin() + position);
    sink().EndRemove();
    RedrawCautionOf(otherIpSlot, otherMacSlot);
    Renumber(0);
}

void ListPresenter::OnCountChanged(int count) {
    (void)count;
    sink().CountPosted(rowCount());
}

void ListPresenter::OnMerged() {
    for (int position = 0; position < rowCount(); ++position) {
        RedrawCaution(position);
    }
}

void ListPresenter::OnResetAck(platform::Ipv4 device) {
    sink().ResetAcknowledged(device);
}

void ListPresenter::OnCommandBegin() {
    sink().HideTip();
    sink().CommandBegin();
}

void ListPresenter::OnCommandEnd() {
    sink().CommandEnd();
}

RowSelection ListPresenter::Reorder(std::optional<SortKey> key, bool flip,
                                    const RowSelection& before) {
    // Identities are taken before the resort because the old positions name other records
    // afterwards; positions outside the list are skipped.
    std::optional<DeviceIdentity> focused;
    std::vector<DeviceIdentity> selected;
    if (const DeviceRecord* record = RecordAt(before.focused)) {
        focused = IdentityOf(*record);
    }
    for (const int position : before.selected) {
        if (const DeviceRecord* record = RecordAt(position)) {
            selected.push_back(IdentityOf(*record));
        }
    }

    if (key) {
        table_.Resort(*key);
    }
    if (flip) {
        ascending_ = !ascending_;
    }
    Refill();

    RowSelection after;
    // Every row whose identity matches is selected, and when several rows share the focused
    // identity the last of them becomes focused.
    for (int position = 0; position < rowCount(); ++position) {
        const DeviceIdentity identity = IdentityOf(*RecordAt(position));
        if (focused && identity == *focused) {
            after.focused = position;
        }
        if (std::find(selected.begin(), selected.end(), identity) != selected.end()) {
            after.selected.push_back(position);
        }
    }
    // The focused device is selected again as well.
    if (after.focused >= 0 && std::find(after.selected.begin(), after.selected.end(),
                                        after.focused) == after.selected.end()) {
        after.selected.push_back(after.focused);
        std::sort(after.selected.begin(), after.selected.end());
    }
    return after;
}

RowSelection ListPresenter::HeaderClicked(int column, const RowSelection& before) {
    const auto key = SortKeyOfColumn(column);
    if (!key) {
        return before;
    }
    return Reorder(key, true, before);
}

// The direction is kept here, unlike a header click, which flips it even when the column's key is
// already current.
std::optional<RowSelection> ListPresenter::SortCommand(SortKey key, const RowSelection& before) {
    if (key == table_.sortKey()) {
        return std::nullopt;
    }
    return Reorder(key, false, before);
}

} // namespace inventory
