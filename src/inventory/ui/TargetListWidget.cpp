/*
 * Provides a one-column list of text entries that can only be edited through a rule. SetEditRule
 * turns editing on and installs a delegate that hands the typed text to EndEdit instead of writing
 * it itself. EndEdit writes the rule's text when the rule accepts it. Otherwise it reports the
 * message, emits editRejected and can reopen the editor. Entries and Texts read the rows back in
 * order.
 */
#include "inventory/ui/TargetListWidget.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>

namespace inventory::ui {

namespace {

// Hands the typed text to the list's rule once the editor has closed, instead of writing it.
class RuleDelegate final : public QStyledItemDelegate {
public:
    explicit RuleDelegate(TargetListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            return;
        }
        const QString typed = line->text();
        const int row = index.row();
        TargetListWidget* list = list_;
        // The zero-delay timer runs EndEdit after the editor has closed, so EndEdit can open a new
        // editor on the same row; with the list as context, the call is dropped if the list is
        // gone.
        QTimer::singleShot(0, list, [list, row, typed] { list->EndEdit(row, typed); });
    }

private:
    TargetListWidget* list_;
};

} // namespace

TargetListWidget::TargetListWidget(const QString& columnHeader, QWidget* parent)
    : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderLabels({columnHeader});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows cannot be edited until SetEditRule sets edit triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(false);
    setUniformRowHeights(true);
}

void TargetListWidget::SetEntries(const std::vector<ListEntry>& entries) {
    clear();
    for (const ListEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(this, {QString::fromStdString(entry.text)});
        // Rows are made editable only when edit triggers were already set, that is, after
        // SetEditRule.
        item->setFlags(item->flags() |
                       (editTriggers() != NoEditTriggers ? Qt::ItemIsEditable : Qt::NoItemFlags));
        item->setSelected(entry.selected);
    }
}

std::vector<ListEntry> TargetListWidget::Entries() const {
    std::vector<ListEntry> entries;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        entries.push_back({item->text(0).toStdString(), item->isSelected()});
    }
    return entries;
}

std::vector<std::string> TargetListWidget::Texts() const {
    std::vector<std::string> texts;
    for (const ListEntry& entry : Entries()) {
        texts.push_back(entry.text);
    }
    return texts;
}

QTreeWidgetItem* TargetListWidget::Append(const QString& text, bool edit) {
    auto* item = new QTreeWidgetItem(this, {text});
    if (editTriggers() != NoEditTriggers) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    scrollToItem(item);
    if (edit) {
        setCurrentItem(item);
        editItem(item, 0);
    }
    return item;
}

void TargetListWidget::DeleteSelected() {
    // Deleting a QTreeWidgetItem also removes it from the tree.
    for (QTreeWidgetItem* item : selectedItems()) {
        delete item;
    }
}

void TargetListWidget::SetEditRule(EditRule rule, bool reopenOnError) {
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked);
    setItemDelegate(new RuleDelegate(this));
    // Rows that were added before the rule was set also become editable.
    for (int row = 0; row < topLevelItemCount(); ++row) {
        topLevelItem(row)->setFlags(topLevelItem(row)->flags() | Qt::ItemIsEditable);
    }
    rule_ = std::move(rule);
    reopenOnError_ = reopenOnError;
}

bool TargetListWidget::EndEdit(int row, const QString& typed) {
    QTreeWidgetItem* item = topLevelItem(row);
    // The row can vanish while the timer is pending, for example through DeleteSelected, and then
    // nothing is changed.
    if (!item || !rule_) {
        return false;
    }
    const EditOutcome outcome = rule_(typed.toStdString());
    if (outcome.Accepted()) {
        // The stored text is the rule's result, which need not match what the user typed.
        item->setText(0, QString::fromStdString(*outcome.text));
        return true;
    }
    if (onError) {
        onError(outcome.message);
    }
    emit editRejected(row);
    // onError can open a modal prompt, so the row is checked to still hold the same item before
    // its editor is reopened.
    if (reopenOnError_ && topLevelItem(row) == item) {
        setCurrentItem(item);
        editItem(item, 0);
    }
    return false;
}

} // namespace inventory::ui
