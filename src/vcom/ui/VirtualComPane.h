#pragma once
// The virtual COM pane: one row per serial port of the listed devices, below the device list.
// It loads Devices.ini and reconciles it with the redirector when made, and writes the file when
// destroyed if the question at exit left that wanted. Its commands are the window's; the pane
// asks for them (right-button menu, Delete, double click, a drop of device rows).

#include "commands/VcomCommands.h"

#include <QTreeWidget>

#include <filesystem>
#include <memory>

namespace vcom::ui {

class VirtualComPane final : public QTreeWidget {
    Q_OBJECT
public:
    VirtualComPane(std::filesystem::path file, RedirectorOpener open, res::UserPrompt& prompt,
                   QWidget* parent = nullptr);
    ~VirtualComPane() override;

    // Loads the file and reconciles its ports with the redirector.
    void Start();

    commands::VcomPane& model() { return model_; }
    commands::VcomContext& context() { return context_; }
    commands::VcomPortSync& sync() { return sync_; }
    const std::filesystem::path& file() const { return file_; }

    // Rows from the model, keeping the focused row where it can.
    void Refresh();
    void RefreshRow(int row);
    int FocusedRow() const;
    std::vector<int> SelectedRows() const;

    // The commands of the right-button menu, in order (0 = separator); the window fills it.
    static const std::vector<int>& MenuCommands();

signals:
    void commandRequested(int commandId);
    void contextMenuWanted(const QPoint& globalAt);
    void devicesDropped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FillRow(QTreeWidgetItem* item, int row);

    std::filesystem::path file_;
    commands::VcomPane model_;
    commands::VcomContext context_;
    commands::VcomPortSync sync_;
};

} // namespace vcom::ui
