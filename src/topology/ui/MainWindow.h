#pragma once
// netloom's main window: the canvas in a scroll area, the menus, the status bar and the commands
// (exports, Refresh, Network Scan, ring check, About).

#include "topology/TopologyEngine.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QScrollArea;

namespace topology::ui {

class CanvasView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class FileKind { Text, Jpeg };
    // Shows a message and returns when it is dismissed.
    using MessageSink = std::function<void(const QString&)>;
    // Asks for the file to save to; an empty text is a cancel.
    using FileChooser = std::function<QString(FileKind, const QString& proposed)>;

    MainWindow(TopologyEngine& engine, QWidget* parent = nullptr);
    ~MainWindow() override;

    CanvasView& Canvas() { return *canvas_; }
    QAction* Action(int command) const;

    // Test seams: message boxes and file dialogs.
    void SetMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void ShowMessage(const QString& text);

    // The commands.
    void SaveText();
    void SaveJpeg();
    void Refresh();
    void NetworkScan();
    void RingCheck();
    void About();

private:
    QAction* AddCommand(QMenu* menu, const auto& item, std::function<void()> run);
    QString DefaultFile(std::string_view name) const;
    void TellWriteFailed(const QString& file);

    TopologyEngine& engine_;
    QScrollArea* scroll_ = nullptr;
    CanvasView* canvas_ = nullptr;
    std::vector<std::pair<int, QAction*>> actions_;
    MessageSink showMessage_;
    FileChooser chooseFile_;
};

// Dialog "About Netloom".
void ShowAboutBox(QWidget* parent);

} // namespace topology::ui
