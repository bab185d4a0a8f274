/*
 * Presents the list presenter's rows as a flat Qt table and relays the presenter's change notices
 * to views. The constructor registers the model as the presenter's sink, so the presenter's
 * begin/end calls become Qt's reset, insert and remove calls, and its other notices become this
 * model's signals. The only state of its own is the hot row, painted with a light background and
 * set back to -1 whenever rows are reset, inserted or removed. Rows can be dragged as a list of
 * row numbers.
 */
#include "inventory/ui/DeviceListModel.h"

#include "inventory/ui/UiText.h"

#include <QMimeData>

namespace inventory::ui {

namespace {
const QColor kHotRowColour(232, 242, 232);
}

DeviceListModel::DeviceListModel(ListPresenter& presenter, QObject* parent)
    : QAbstractTableModel(parent), presenter_(presenter) {
    // From here on the presenter's changes reach the views through this model.
    presenter_.SetSink(this);
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so any valid parent gives zero rows and columns.
    return parent.isValid() ? 0 : presenter_.rowCount();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // A row past the presenter's count gives an empty value instead of calling Row() with it.
    if (!index.isValid() || index.row() >= presenter_.rowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(
            presenter_.Row(index.row())[static_cast<std::size_t>(index.column())]);
    case Qt::BackgroundRole:
        if (index.row() == hotRow_) {
            return kHotRowColour;
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return T(ColumnHeaders()[static_cast<std::size_t>(section)]);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

void DeviceListModel::SetHotRow(int row) {
    // Only the old and the new hot row are repainted; -1 or an index past the rows is skipped, so
    // SetHotRow(-1) repaints just the old row. Example: hot row 3 to 5 repaints the backgrounds of
    // rows 3 and 5.
    if (row == hotRow_) {
        return;
    }
    const int old = hotRow_;
    hotRow_ = row;
    for (const int r : {old, row}) {
        if (r >= 0 && r < presenter_.rowCount()) {
            emit dataChanged(index(r, 0), index(r, kColumnCount - 1), {Qt::BackgroundRole});
        }
    }
}

void DeviceListModel::BeginReset() {
    // After a reset, insert or remove the index may name another device, so the hot row is
    // cleared; the view's next mouse move sets it again.
    hotRow_ = -1;
    beginResetModel();
}

void DeviceListModel::EndReset() {
    endResetModel();
}

void DeviceListModel::BeginInsert(int position) {
    hotRow_ = -1;
    beginInsertRows({}, position, position);
}

void DeviceListModel::EndInsert() {
    endInsertRows();
}

void DeviceListModel::BeginRemove(int position) {
    hotRow_ = -1;
    beginRemoveRows({}, position, position);
}

void DeviceListModel::EndRemove() {
    endRemoveRows();
}

void DeviceListModel::CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    // Nothing is signalled for an empty list or an inverted range, since index() would then give
    // invalid indices.
    if (firstRow > lastRow || presenter_.rowCount() == 0) {
        return;
    }
    emit dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn), {Qt::DisplayRole});
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid()) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList DeviceListModel::mimeTypes() const {
    return {QString::fromLatin1(kDeviceRowsMimeType)};
}

QMimeData* DeviceListModel::mimeData(const QModelIndexList& indexes) const {
    // The rows dragged are the list's selection, which the drop target takes from the list.
    QByteArray rows;
    // Each selected row arrives once per column, so taking column 0 alone records it once.
    // Example: rows 2 and 7 give "2 7 ", with a trailing space.
    for (const QModelIndex& index : indexes) {
        if (index.column() == 0) {
            rows += QByteArray::number(index.row()) + ' ';
        }
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kDeviceRowsMimeType), rows);
    return data;
}

} // namespace inventory::ui
