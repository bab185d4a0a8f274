/*
 * Serialises the presenter's header row and visible rows as indented JSON. QSaveFile writes the
 * result atomically, so a reader never sees a half-written dump. Rows are read by display position
 * from 0 to rowCount, with the cells in the order presenter.Row returns them.
 */
#include "shell/RowDump.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace shell {

bool WriteRowDump(const inventory::ListPresenter& presenter, const QString& status,
                  const QString& path) {
    QJsonArray columns;
    for (const std::string_view header : inventory::ColumnHeaders()) {
        columns.append(QString::fromUtf8(header.data(), static_cast<qsizetype>(header.size())));
    }
    QJsonArray rows;
    for (int position = 0; position < presenter.rowCount(); ++position) {
        QJsonArray cells;
        for (const std::string& cell : presenter.Row(position)) {
            cells.append(QString::fromStdString(cell));
        }
        rows.append(cells);
    }
    QJsonObject dump;
    dump.insert(QStringLiteral("status"), status);
    dump.insert(QStringLiteral("columns"), columns);
    dump.insert(QStringLiteral("rows"), rows);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(dump).toJson(QJsonDocument::Indented));
    // commit() moves the temporary file into place; when open or commit fails, false is returned
    // and any existing file at path is left as it was.
    return file.commit();
}

} // namespace shell
