#pragma once
// The main window: menu, accelerators, toolbar and status bar around the device list. A menu
// command runs its command function over the fleet with the window's dialogs and message boxes;
// commands of features this edition does not have yet are present and disabled.

#include "commands/Fleet.h"
#include "inventory/StatusPane.h"
#include "inventory/ui/DeviceListView.h"
#include "inventory/ui/QtPrompt.h"
#include "platform/Adapters.h"
#include "tools/NetworkTools.h"
#include "vcom/Redirector.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>

class QDialog;
class QLabel;
class QSplitter;
class QToolBar;

namespace inventory::ui {
class ResetAckNotice;
}
namespace vcom::ui {
class VirtualComPane;
}

namespace shell {

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(commands::Fleet& fleet, inventory::ui::QtEngineQueue& queue,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    inventory::ui::DeviceListView& view() { return *view_; }
    QAction* action(int commandId) const;
    QToolBar* toolBar() const { return toolBar_; }
    QString paneText() const;

    // Where messages go (tests put a scripted prompt here).
    void SetPrompt(res::UserPrompt* prompt) { prompt_ = prompt ? prompt : &qtPrompt_; }
    // Where the adapter list comes from (tests give a fixed one).
    void SetAdapterSource(std::function<std::vector<platform::AdapterAddress>()> source) {
        adapterSource_ = std::move(source);
    }

    // Where the virtual COM pane keeps its devices and how it reaches the redirector (tests give
    // a folder of their own and a redirector in memory). Before the pane is first shown.
    void SetVcomBackend(std::filesystem::path file, vcom::RedirectorOpener open) {
        vcomFile_ = std::move(file);
        vcomOpener_ = std::move(open);
    }
    // The virtual COM pane; null until first shown.
    vcom::ui::VirtualComPane* vcomPane() const { return vcomPane_; }

    // How the network shortcuts start programs (tests record them instead).
    void SetLauncher(tools::Launcher launcher) { launcher_ = std::move(launcher); }

    // Runs a command as its menu item, toolbar button or accelerator would.
    void RunCommand(int commandId);
    void UpdateCommandStates();

    // The status bar's message pane: a prompt or message, or the idle "Ready" (empty text).
    void ShowPaneText(const QString& text);
    // A string shown in the message pane instead of the count.
    void PostStatusString(int stringId);

    // The reset-acknowledgement notices that are open.
    QList<QPointer<inventory::ui::ResetAckNotice>> notices() const;

    // Hooks for dialogs opened by commands (tests drive the dialog, then close it).
    std::function<void(QDialog&)> beforeDialog;

signals:
    // The window was closed (the application ends).
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    int ExecDialog(QDialog& dialog);

    void OnOptions();
    void OnAbout();
    void OnResetAck(quint32 device);
    void RunFirmwareDownload(res::UserPrompt& prompt, const std::function<int(QDialog&)>& exec);
    void ToggleVcomPane();
    bool RunVcomCommand(int commandId, res::UserPrompt& prompt,
                        const std::function<int(QDialog&)>& exec);

    commands::Fleet& fleet_;
    inventory::ui::QtPrompt qtPrompt_;
    res::UserPrompt* prompt_;
    std::function<std::vector<platform::AdapterAddress>()> adapterSource_;
    inventory::ui::DeviceListView* view_;
    inventory::StatusPane pane_;
    QLabel* paneLabel_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::map<int, QAction*> actions_;
    QList<QPointer<inventory::ui::ResetAckNotice>> notices_;
    tools::Launcher launcher_ = tools::SystemLauncher();
    QSplitter* splitter_ = nullptr;
    vcom::ui::VirtualComPane* vcomPane_ = nullptr;
    bool vcomWorking_ = false; // the apply work runs: the pane's list is not read meanwhile
    std::filesystem::path vcomFile_;
    vcom::RedirectorOpener vcomOpener_ = &vcom::OpenRedirector;
};

} // namespace shell
