#pragma once
// The one-column address list of the search-target dialogs: multiple selection, optionally
// editable entries whose end of editing goes through a rule of the core.

#include "inventory/TargetRules.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace inventory::ui {

class TargetListWidget final : public QTreeWidget {
    Q_OBJECT
public:
    TargetListWidget(const QString& columnHeader, QWidget* parent = nullptr);

    void SetEntries(const std::vector<ListEntry>& entries);
    std::vector<ListEntry> Entries() const;
    std::vector<std::string> Texts() const;
    bool HasSelection() const { return !selectedItems().isEmpty(); }

    // Appends an entry; with `edit` it is opened for editing.
    QTreeWidgetItem* Append(const QString& text, bool edit);
    void DeleteSelected();

    // Editable entries: the rule decides the end of every edit (see EndEdit).
    using EditRule = std::function<EditOutcome(std::string_view typed)>;
    void SetEditRule(EditRule rule, bool reopenOnError);
    // The end of editing entry `row` with the typed text: the rule's text is taken, or its
    // message is shown by `onError` and the entry keeps its text (and is reopened when asked).
    bool EndEdit(int row, const QString& typed);
    std::function<void(const std::string& message)> onError;

signals:
    void editRejected(int row);

private:
    EditRule rule_;
    bool reopenOnError_ = false;
};

} // namespace inventory::ui
