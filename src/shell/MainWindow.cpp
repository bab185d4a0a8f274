/*
 * The main window turns command ids into Qt actions and sends them to the command functions.
 * Actions come from the menu table, the toolbar buttons, the accelerators, the sort table and a
 * few extra ids, and each one triggers RunCommand. RunCommand hands the list selection to the
 * fleet, runs the matching command with forms that FormOf builds around dialogs, then takes the
 * selection back. UpdateCommandStates is the one place that sets enabled and checked states from
 * the fleet, the list and the virtual COM pane. It runs on selection changes, engine messages,
 * menu openings and after every command. Every dialog goes through ExecDialog, which a test hook
 * can take over.
 */
#include "shell/MainWindow.h"

#include "commands/Auth.h"
#include "commands/ComPortCommand.h"
#include "commands/LocateCommand.h"
#include "commands/ManualEntry.h"
#include "commands/NetworkCommand.h"
#include "commands/PairUpCommand.h"
#include "commands/ResetCommand.h"
#include "commands/SearchCommands.h"
#include "commands/SettingsCommands.h"
#include "commands/ToolCommands.h"
#include "config/ui/AddDeviceDialog.h"
#include "config/ui/ComPortSheet.h"
#include "config/ui/EraseDialogs.h"
#include "config/ui/LoginDialog.h"
#include "config/ui/LogoutDialog.h"
#include "config/ui/NetworkSettingsDialog.h"
#include "config/ui/PasswordDialog.h"
#include "config/ui/SnmpSettingsDialog.h"
#include "firmware/ExternalPrograms.h"
#include "firmware/ui/FirmwareDialogs.h"
#include "firmware/ui/ParameterDialogs.h"
#include "inventory/ui/BroadcastSearchDialog.h"
#include "inventory/ui/OptionsDialog.h"
#include "inventory/ui/ResetAckNotice.h"
#include "inventory/ui/SearchByIpDialog.h"
#include "inventory/ui/SearchByMacDialog.h"
#include "inventory/ui/UiText.h"
#include "platform/Files.h"
#include "resources/StringTable.h"
#include "settingsfile/ui/ExportSettingsDialog.h"
#include "settingsfile/ui/ImportSettingsDialog.h"
#include "shell/AboutDialog.h"
#include "shell/DialogForm.h"
#include "shell/MenuTable.h"
#include "shell/ToolbarIcons.h"
#include "tools/ui/RegulatoryDomainDialog.h"
#include "vcom/ui/RedirectorTools.h"
#include "vcom/ui/VcomDialogs.h"
#include "vcom/ui/VirtualComPane.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <thread>

namespace shell {

using inventory::ui::PromptOf;
using inventory::ui::T;
using inventory::ui::ToolTipOf;

namespace {

// Searches every menu's entries in order for this id. It returns an empty view when the id has no
// menu entry, and BuildActions then falls back to the tool tip text.
std::string_view CaptionOf(int id) {
    for (const Menu& menu : MainMenu()) {
        for (const MenuEntry& entry : menu.entries) {
            if (entry.id == id) {
                return entry.caption;
            }
        }
    }
    return {};
}

struct SortCommand {
    int id;
    inventory::SortKey key;
};
// Pairs each sort command id with the key passed to commands::Sort. BuildActions,
// UpdateCommandStates and RunCommand all walk this table.
constexpr SortCommand kSortCommands[] = {
    {cmd::kSortHostName, inventory::SortKey::HostName},
    {cmd::kSortModel, inventory::SortKey::Model},
    {cmd::kSortIp, inventory::SortKey::Ipv4},
    {cmd::kSortMac, inventory::SortKey::Mac},
    {cmd::kSortStatus, inventory::SortKey::Status},
    {cmd::kSortKernel, inventory::SortKey::Kernel},
    {cmd::kSortAp, inventory::SortKey::ApInfo},
};

// The form of a command shown as `Dialog`, made with the command's state and OK rule, then
// `extra` (what the dialog needs besides), then the window as its parent.
template <class Dialog, class... Extra>
DialogForm<Dialog> FormOf(QWidget* window, std::function<int(QDialog&)> exec, Extra&... extra) {
    // Each Run makes a fresh dialog from the start state and the OK rule. The extra arguments are
    // captured by reference, so they must outlive the form; callers pass locals of the same case
    // block or the prompt.
    return DialogForm<Dialog>(
        [window, &extra...](const typename Dialog::State& start, auto ok) {
            return std::make_unique<Dialog>(start, std::move(ok), extra..., window);
        },
        std::move(exec));
}

// The model table beside the program, read once.
const config::ModelTable& Models() {
    // A function-local static: the table is loaded on first use and shared by every later call,
    // and C++ runs this initialisation only once, even across threads.
    static const config::ModelTable table = [] {
        config::ModelTable t;
        t.Load(config::LocateModelTable());
        return t;
    }();
    return table;
}

} // namespace

// prompt_ starts out pointing at qtPrompt_. RunFirmwareDownload compares the two to tell whether
// the prompt has been replaced.
MainWindow::MainWindow(commands::Fleet& fleet, inventory::ui::QtEngineQueue& queue, QWidget* parent)
    : QMainWindow(parent), fleet_(fleet), qtPrompt_(this), prompt_(&qtPrompt_),
      adapterSource_(&platform::ListAdapterAddresses) {
    setWindowTitle(T(res::kAppTitle));
    setWindowIcon(ApplicationIcon());
    QFont frameFont(T(res::kFrameFontFace));
    // The frame font is 10 points at the screen's vertical DPI. At 96 DPI that is 96 * 10 / 72 =
    // 13 pixels; max keeps it at least 1.
    frameFont.setPixelSize(std::max(1, logicalDpiY() * 10 / 72));
    setFont(frameFont);

    view_ = new inventory::ui::DeviceListView(fleet_, queue, this);
    // The virtual COM pane joins below the list when first shown.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(view_);
    setCentralWidget(splitter_);
    // Rows can be dragged out of the list, but nothing can be dropped onto it.
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);

    // The actions must exist first, because the menus, the toolbar and the context menu look them
    // up with at(), which throws on an id that has no action.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    // Ping has no menu item: the list's context menu carries it with the other device shortcuts.
    for (const int id :
         {cmd::kPing, cmd::kConfigByBrowser, cmd::kConfigByTelnet, cmd::kVirtualCom}) {
        // Actions added to the view become the context menu's entries, which are read back through
        // view_->actions().
        view_->addAction(actions_.at(id));
    }
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // States are refreshed before the menu opens, so its entries match the current selection.
        view_->HideTip();
        UpdateCommandStates();
        QMenu menu(this);
        menu.addActions(view_->actions());
        menu.exec(view_->viewport()->mapToGlobal(at));
    });

    connect(&view_->listModel(), &inventory::ui::DeviceListModel::countPosted, this,
            [this](int count) {
                // A posted device count updates the pane text and may change which commands apply.
                pane_.PostCount(count);
                paneLabel_->setText(QString::fromStdString(pane_.text()));
                UpdateCommandStates();
            });
    connect(&view_->listModel(), &inventory::ui::DeviceListModel::resetAcknowledged, this,
            &MainWindow::OnResetAck);
    connect(&view_->queue(), &inventory::ui::QtEngineQueue::messageHandled, this,
            &MainWindow::UpdateCommandStates);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::UpdateCommandStates);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::UpdateCommandStates);
    // A double click on a row logs out of a logged-in device and logs in to any other.
    connect(view_, &QAbstractItemView::doubleClicked, this, [this] {
        // The fleet must hold the current selection before DoubleClickOf decides between logging
        // in and logging out.
        view_->HandSelectionToFleet();
        switch (commands::DoubleClickOf(fleet_)) {
        case commands::DoubleClickAction::Login:
            RunCommand(cmd::kLogin);
            break;
        case commands::DoubleClickAction::Logout:
            RunCommand(cmd::kLogout);
            break;
        case commands::DoubleClickAction::None:
            break;
        }
    });
    UpdateCommandStates();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window takes 90% of the available width and 80% of the height, centred. Example: a
        // 1920 by 1040 area gives a 1728 by 832 window.
        resize(area.width() * 9 / 10, area.height() * 4 / 5);
        move(area.center() - rect().center());
    }
}

MainWindow::~MainWindow() {
    // The pane writes its file as it goes, and may tell of a failure through the prompt.
    delete vcomPane_;
}

QList<QPointer<inventory::ui::ResetAckNotice>> MainWindow::notices() const {
    // QPointer entries turn null when their notice is deleted. The copy keeps only the notices
    // still open.
    QList<QPointer<inventory::ui::ResetAckNotice>> open = notices_;
    open.removeIf([](const auto& notice) { return notice.isNull(); });
    return open;
}

QAction* MainWindow::action(int commandId) const {
    const auto it = actions_.find(commandId);
    // Returns null for an id that has no action, unlike the at() lookups elsewhere, which throw.
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::BuildActions() {
    // Gathers ids from every source in turn. Ids of zero or less and ids that already have an
    // action are skipped, so each command has exactly one action.
    std::vector<int> ids;
    for (const Menu& menu : MainMenu()) {
        for (const MenuEntry& entry : menu.entries) {
            if (entry.id > 0) {
                ids.push_back(entry.id);
            }
        }
    }
    for (const int id : ToolbarButtons()) {
        ids.push_back(id);
    }
    for (const Accelerator& accelerator : Accelerators()) {
        ids.push_back(accelerator.id);
    }
    for (const SortCommand& sort : kSortCommands) {
        ids.push_back(sort.id);
    }
    ids.push_back(cmd::kPing);
    ids.push_back(cmd::kVcomPortMapping);
    ids.push_back(cmd::kVirtualCom);
    for (const int id : ids) {
        if (id <= 0 || actions_.count(id)) {
            continue;
        }
        auto* action = new QAction(this);
        const std::string_view caption = CaptionOf(id);
        // The text is the menu caption when the id has one, and the tool tip text otherwise.
        action->setText(caption.empty() ? ToolTipOf(id) : T(caption));
        action->setData(id);
        action->setStatusTip(PromptOf(id));
        // Every command's prompt carries its own tool tip, shown also while it is disabled.
        action->setToolTip(ToolTipOf(id));
        if (id == cmd::kRescan) {
            action->setIcon(ToolbarIcon(id));
        }
        // The id is captured by value, so each action runs its own command.
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        actions_[id] = action;
        addAction(action); // accelerators work wherever the focus is in the window
    }
    // Icons are set once all actions exist. A toolbar entry of 0 is a separator and gets none.
    for (const int id : ToolbarButtons()) {
        if (id > 0) {
            actions_[id]->setIcon(ToolbarIcon(id));
        }
    }
    for (const Accelerator& accelerator : Accelerators()) {
        // The key text is read as Latin-1 with an explicit length, so it does not need to end in a
        // null character.
        actions_[accelerator.id]->setShortcut(QKeySequence(QString::fromLatin1(
            accelerator.keys.data(), static_cast<qsizetype>(accelerator.keys.size()))));
        actions_[accelerator.id]->setShortcutContext(Qt::WindowShortcut);
    }
    // These overwrite the text chosen in the loop above.
    actions_[cmd::kPing]->setText(T(res::kMenuPing));
    actions_[cmd::kVcomPortMapping]->setText(T(res::kMenuVcomPortMapping));
    // Search modes and sort keys are checkable, so UpdateCommandStates can mark the one in effect.
    for (const int id : {cmd::kBroadcastSearch, cmd::kSearchByIp, cmd::kSearchByMac}) {
        actions_[id]->setCheckable(true);
    }
    for (const SortCommand& sort : kSortCommands) {
        actions_[sort.id]->setCheckable(true);
    }
}

void MainWindow::BuildMenus() {
    for (const Menu& menu : MainMenu()) {
        QMenu* top = menuBar()->addMenu(T(menu.caption));
        QMenu* current = top;
        for (const MenuEntry& entry : menu.entries) {
            // A submenu begin opens a submenu of the top menu, and a submenu end returns to the
            // top. Submenus therefore never nest. Any other id must have an action.
            if (entry.id == kSeparator) {
                current->addSeparator();
            } else if (entry.id == kSubmenuBegin) {
                current = top->addMenu(T(entry.caption));
            } else if (entry.id == kSubmenuEnd) {
                current = top;
            } else {
                current->addAction(actions_.at(entry.id));
            }
        }
        // Each top menu refreshes the states just before it opens.
        connect(top, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandStates);
    }
}

void MainWindow::BuildToolBar() {
    toolBar_ = addToolBar(T(res::kToolbarTitle));
    toolBar_->setObjectName(QStringLiteral("toolbar"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const int id : ToolbarButtons()) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        toolBar_->addAction(actions_.at(id));
        // widgetForAction gives the button made for the action. qobject_cast yields null for any
        // other widget, which is then left as it is.
        if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(actions_.at(id)))) {
            button->setFixedSize(46, 40);
            button->setAutoRaise(true);
        }
    }
}

void MainWindow::BuildStatusBar() {
    paneLabel_ = new QLabel(this);
    paneLabel_->setMinimumWidth(200);
    statusBar()->addWidget(paneLabel_, 1);
    statusBar()->setSizeGripEnabled(true);
    // An empty text shows the catalogue's ready text.
    ShowPaneText({});
}

QString MainWindow::paneText() const {
    return paneLabel_->text();
}

void MainWindow::ShowPaneText(const QString& text) {
    // pane_ holds the status text, and the label only mirrors it.
    pane_.Show(text.isEmpty() ? res::Text(res::kReady) : text.toStdString());
    paneLabel_->setText(QString::fromStdString(pane_.text()));
}

void MainWindow::PostStatusString(int stringId) {
    pane_.PostString(stringId);
    paneLabel_->setText(QString::fromStdString(pane_.text()));
}

bool MainWindow::event(QEvent* event) {
    // Status tips from hovered actions go to the pane label instead of the default status message.
    // Returning true ends their handling, and an empty tip restores the ready text.
    if (event->type() == QEvent::StatusTip) {
        ShowPaneText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a virtual COM pane there is nothing unapplied to ask about: the window closes.
    view_->HideTip();
    if (vcomPane_ != nullptr) {
        // AskAtExit asks through the prompt about unapplied pane changes before the close goes
        // ahead.
        commands::AskAtExit(vcomPane_->model(), *prompt_);
    }
    QMainWindow::closeEvent(event);
    // closed is emitted only when the close was not refused.
    if (event->isAccepted()) {
        emit closed();
    }
}

void MainWindow::UpdateCommandStates() {
    // First enables each action by CommandBuilt, then overrides specific commands. Later lines
    // win, so the order of these blocks matters.
    const inventory::SearchMode mode = fleet_.targets().mode;
    const bool rows = view_->presenter().SortCommandEnabled();
    for (const auto& [id, action] : actions_) {
        action->setEnabled(CommandBuilt(id));
    }
    actions_[cmd::kBroadcastSearch]->setChecked(mode == inventory::SearchMode::Broadcast);
    actions_[cmd::kSearchByIp]->setChecked(mode == inventory::SearchMode::ByIp);
    actions_[cmd::kSearchByMac]->setChecked(mode == inventory::SearchMode::ByMac);
    // Rescan follows the engine alone, whatever CommandBuilt said.
    actions_[cmd::kRescan]->setEnabled(view_->engine().CanRescan());
    const commands::AuthCommandStates auth = commands::AuthStates(fleet_, view_->SelectionNow());
    actions_[cmd::kLogin]->setEnabled(auth.login);
    actions_[cmd::kLogout]->setEnabled(auth.logout);
    actions_[cmd::kChangePassword]->setEnabled(auth.changePassword);
    // The device commands work on the focused device.
    const bool focused = view_->CurrentRow() >= 0;
    for (const int id : {cmd::kNetwork, cmd::kLocate, cmd::kReboot, cmd::kEraseFlash,
                         cmd::kFirmwareDownload, cmd::kDownloadParameter}) {
        actions_[id]->setEnabled(focused);
    }
    // COM Port: the focused device must be logged in.
    const inventory::DeviceRecord* current = view_->presenter().RecordAt(view_->CurrentRow());
    // RecordAt may give null when no row is focused, and a nonzero loggedIn value counts as logged
    // in.
    actions_[cmd::kComPort]->setEnabled(focused && current != nullptr && current->loggedIn != 0);
    // The shortcuts, Pair-Up, import and export need a row that is focused and selected.
    const inventory::RowSelection selection = view_->SelectionNow();
    const bool focusedSelected = commands::ToolsAvailable(selection);
    for (const int id : {cmd::kPing, cmd::kConfigByBrowser, cmd::kConfigByTelnet, cmd::kPairUp,
                         cmd::kPairUpUn, cmd::kImportSetting, cmd::kExportSetting}) {
        actions_[id]->setEnabled(focusedSelected);
    }
    actions_[cmd::kSnmp]->setEnabled(commands::SnmpEnabled(fleet_, selection, Models()));
    // Virtual COM: the pane's commands while it is shown.
    const bool shown = vcomPane_ != nullptr && vcomPane_->isVisible();
    // While a remove or apply runs (vcomWorking_), the pane's commands stay disabled even though
    // the pane is shown.
    const bool pane = shown && !vcomWorking_;
    actions_[cmd::kVcomShow]->setText(T(shown ? res::kVcomHideCaption : res::kVcomShowCaption));
    const std::vector<int> paneRows = pane ? vcomPane_->SelectedRows() : std::vector<int>{};
    const int paneFocus = pane ? vcomPane_->FocusedRow() : -1;
    // Adding devices to the pane takes the rows selected in the list. Removing them takes the rows
    // selected in the pane.
    actions_[cmd::kVcomAddDevices]->setEnabled(pane && !selection.selected.empty());
    actions_[cmd::kVcomAddManually]->setEnabled(pane);
    actions_[cmd::kVcomRemoveDevices]->setEnabled(pane && !paneRows.empty());
    // Port mapping needs pane rows to be selected and one of the pane's rows to be focused.
    actions_[cmd::kVcomPortMapping]->setEnabled(pane && !paneRows.empty() && paneFocus >= 0);
    actions_[cmd::kVcomPortEnable]->setEnabled(
        pane && commands::PortEnableAvailable(vcomPane_->model(), paneFocus));
    actions_[cmd::kVcomPortDisable]->setEnabled(
        pane && commands::PortDisableAvailable(vcomPane_->model(), paneFocus));
    actions_[cmd::kVcomApply]->setEnabled(pane && vcomPane_->model().RowCount() > 0);
    // Virtual COM depends on the list's focused, selected row, not on the pane.
    actions_[cmd::kVirtualCom]->setEnabled(focusedSelected);
    for (const int id :
         {cmd::kSerialIpControlPanel, cmd::kSerialIpPortMonitor, cmd::kSerialIpTraceWindow}) {
        actions_[id]->setEnabled(shown);
    }
    for (const SortCommand& sort : kSortCommands) {
        // Sort commands are enabled together. Only the one whose key matches the presenter's
        // current key is checked.
        actions_[sort.id]->setEnabled(rows);
        actions_[sort.id]->setChecked(view_->presenter().sortKey() == sort.key);
    }
}

int MainWindow::ExecDialog(QDialog& dialog) {
    // With beforeDialog set, the hook drives the dialog instead of a modal loop. The result is
    // whatever the dialog's result holds afterwards, for example Accepted if the hook called
    // accept().
    if (beforeDialog) {
        beforeDialog(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

void MainWindow::RunCommand(int commandId) {
    view_->HideTip();
    const QAction* act = action(commandId);
    // Unknown or disabled commands are dropped, so the states must be current. This is why the
    // pane's signal handlers call UpdateCommandStates before RunCommand.
    if (!act || !act->isEnabled()) {
        return;
    }
    view_->HandSelectionToFleet();
    res::UserPrompt& prompt = *prompt_;
    const std::function<int(QDialog&)> exec = [this](QDialog& dialog) {
        return ExecDialog(dialog);
    };
    // Vcom commands are handled first and return early, without updating the sort indicator.
    if (RunVcomCommand(commandId, prompt, exec)) {
        view_->TakeSelectionFromFleet();
        UpdateCommandStates();
        return;
    }
    switch (commandId) {
    case cmd::kBroadcastSearch: {
        auto form = FormOf<inventory::ui::BroadcastSearchDialog>(this, exec, prompt);
        commands::BroadcastSearch(fleet_, prompt, form);
        break;
    }
    case cmd::kSearchByIp: {
        auto form = FormOf<inventory::ui::SearchByIpDialog>(this, exec, prompt);
        commands::SearchByIp(fleet_, prompt, form);
        break;
    }
    case cmd::kSearchByMac: {
        auto form = FormOf<inventory::ui::SearchByMacDialog>(this, exec, prompt);
        commands::SearchByMac(fleet_, prompt, form);
        break;
    }
    case cmd::kRescan:
        commands::Rescan(fleet_);
        break;
    case cmd::kLogin: {
        auto form = FormOf<config::ui::LoginDialog>(this, exec);
        commands::Login(fleet_, prompt, form);
        break;
    }
    case cmd::kLogout: {
        auto form = FormOf<config::ui::LogoutDialog>(this, exec);
        commands::Logout(fleet_, prompt, form);
        break;
    }
    case cmd::kChangePassword: {
        auto form = FormOf<config::ui::PasswordDialog>(this, exec);
        commands::ChangePassword(fleet_, prompt, form);
        break;
    }
    case cmd::kNetwork: {
        auto form = FormOf<config::ui::NetworkSettingsDialog>(this, exec);
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        commands::NetworkSettings(fleet_, prompt, form, login);
        break;
    }
    case cmd::kLocate:
        commands::Locate(fleet_);
        break;
    case cmd::kComPort: {
        auto form = FormOf<config::ui::ComPortSheet>(this, exec, prompt);
        commands::ComPortOptions options;
        // A shown vcom pane listens to COM port changes. Without a pane, no listener is passed.
        options.listener = vcomPane_ != nullptr ? &vcomPane_->sync() : nullptr;
        commands::ComPort(fleet_, prompt, form, options);
        break;
    }
    case cmd::kAddDeviceByHand: {
        auto form = FormOf<config::ui::AddDeviceDialog>(this, exec);
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        // The new row is selected in the list before the log-in asks for its password.
        commands::AddDevice(fleet_, prompt, form,
                            [this, &prompt, &login](commands::Fleet& fleet, bool addedByHand) {
                                view_->TakeSelectionFromFleet();
                                commands::AuthOptions options;
                                options.afterManualAdd = addedByHand;
                                return commands::Login(fleet, prompt, login, options);
                            });
        break;
    }
    case cmd::kReboot: {
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        commands::Reset(fleet_, prompt, login);
        break;
    }
    case cmd::kSnmp: {
        commands::ConfigSettingsDevice device(prompt, Models());
        auto form = FormOf<config::ui::SnmpSettingsDialog>(this, exec);
        commands::Snmp(fleet_, prompt, form, device);
        break;
    }
    case cmd::kExportSetting: {
        // Each settings command builds its own device helper from the prompt and the shared model
        // table.
        commands::ConfigSettingsDevice device(prompt, Models());
        auto form = FormOf<settingsfile::ui::ExportSettingsDialog>(this, exec);
        commands::Export(fleet_, prompt, form, device);
        break;
    }
    case cmd::kImportSetting: {
        commands::ConfigSettingsDevice device(prompt, Models());
        auto form = FormOf<settingsfile::ui::ImportSettingsDialog>(this, exec);
        commands::Import(fleet_, prompt, form, device);
        break;
    }
    case cmd::kFirmwareDownload:
        RunFirmwareDownload(prompt, exec);
        break;
    case cmd::kDownloadParameter: {
        auto form = FormOf<firmware::ui::ParameterDownloadDialog>(this, exec);
        auto login = FormOf<firmware::ui::FtpAuthorizeDialog>(this, exec);
        // The notice and the front-end callbacks refer to locals of this block. They are valid
        // only while DownloadParameter runs.
        firmware::ui::ParameterWaitingNotice notice(this);
        commands::ParameterFrontEnd frontEnd;
        frontEnd.models = &Models();
        frontEnd.status = [this](const std::string& status) {
            paneLabel_->setText(QString::fromStdString(status));
            // processEvents redraws the label while the download keeps this thread busy.
            QCoreApplication::processEvents();
        };
        frontEnd.openNotice = [&notice](const std::string& text) { notice.Open(text); };
        frontEnd.closeNotice = [&notice] { notice.Close(); };
        commands::DownloadParameter(fleet_, prompt, form, login, frontEnd);
        break;
    }
    case cmd::kEraseFlash: {
        auto confirm = FormOf<config::ui::EraseConfirmDialog>(this, exec);
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        // The erase wait window runs through the same exec, so a test hook sees it too.
        config::ui::EraseWaitWindow wait(this, exec);
        commands::EraseFlash(fleet_, prompt, confirm, login, wait);
        break;
    }
    case cmd::kPing:
        commands::Ping(fleet_, prompt, launcher_);
        break;
    case cmd::kConfigByBrowser:
        commands::ConfigByBrowser(fleet_, prompt, launcher_);
        break;
    case cmd::kConfigByTelnet:
        commands::ConfigByTelnet(fleet_, prompt, launcher_);
        break;
    case cmd::kNetloom:
        commands::StartNetloom(fleet_, prompt, launcher_, platform::ExecutableDirectory());
        break;
    case cmd::kPairUp: {
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        auto domain = FormOf<tools::ui::RegulatoryDomainDialog>(this, exec);
        commands::PairUp(fleet_, prompt, login, domain);
        break;
    }
    case cmd::kPairUpUn: {
        auto login = FormOf<config::ui::LoginDialog>(this, exec);
        commands::PairUpUn(fleet_, prompt, login);
        break;
    }
    case cmd::kOptions:
        OnOptions();
        break;
    case cmd::kAbout:
        OnAbout();
        break;
    case cmd::kExit:
        close();
        break;
    default:
        // Any other id is either a sort command or has no effect.
        for (const SortCommand& sort : kSortCommands) {
            if (sort.id == commandId) {
                commands::Sort(fleet_, sort.key);
            }
        }
        break;
    }
    // After every command the view takes the fleet's selection back, the sort arrow is redrawn and
    // the states are refreshed.
    view_->TakeSelectionFromFleet();
    view_->UpdateSortIndicator();
    UpdateCommandStates();
}

void MainWindow::OnOptions() {
    auto form = FormOf<inventory::ui::OptionsDialog>(
        this, [this](QDialog& dialog) { return ExecDialog(dialog); });
    const commands::CommandResult result = commands::EditOptions(fleet_, form, adapterSource_());
    // Tips follow the new option only when the edit finished with Done. An empty result or any
    // other completion leaves the view as it was.
    if (result && *result == commands::Completion::Done) {
        view_->SetShowTips(fleet_.options().showTips);
    }
}

void MainWindow::OnAbout() {
    // Shown as a modal About box rather than a splash, so a left click closes it.
    AboutDialog about(false, this);
    ExecDialog(about);
}

void MainWindow::RunFirmwareDownload(res::UserPrompt& prompt,
                                     const std::function<int(QDialog&)>& exec) {
    auto form = FormOf<firmware::ui::DownloadFromDiskDialog>(this, exec);
    firmware::ui::DownloadProgressWindow progress(this);
    // The download job runs on a worker thread; its questions come back to this thread in windows
    // that belong to the progress window (the main window is disabled while the job runs).
    inventory::ui::QtPrompt jobBoxes(&progress);
    // Only while the window still uses its own Qt prompt are the job's questions shown over the
    // progress window. A replaced prompt_ is used as it is.
    res::UserPrompt& boxes =
        prompt_ == &qtPrompt_ ? static_cast<res::UserPrompt&>(jobBoxes) : prompt;
    firmware::ui::UiThreadPrompt jobPrompt(boxes, &progress);
    auto loginDialog = FormOf<config::ui::LoginDialog>(&progress, exec);
    firmware::ui::UiThreadForm<commands::LoginFormState> login(loginDialog, &progress);
    const auto sleep = [](std::chrono::milliseconds duration) {
        std::this_thread::sleep_for(duration);
    };
    firmware::SystemDownloaders external(sleep);
    commands::FirmwareFrontEnd frontEnd{
        progress,
        external,
        [this](const inventory::DeviceRecord& device) {
            const auto o = platform::Octets(device.ipAddress);
            const std::string text =
                res::Format(res::kWritingFlashNotice,
                            std::string(inventory::FieldText(device.modelName)).c_str(), o[0], o[1],
                            o[2], o[3]);
            // The notice is created on the window's thread through invokeMethod, because widgets
            // belong to that thread.
            QMetaObject::invokeMethod(this, [this, text] {
                auto* notice =
                    new inventory::ui::ResetAckNotice(QString::fromStdString(text), this);
                // Closed notices are pruned first, so the list holds only live pointers plus the
                // new one.
                notices_.removeIf([](const auto& open) { return open.isNull(); });
                notices_.append(notice);
                notice->show();
            });
        },
        [this](const std::string& status) {
            // Status texts from the job thread also reach the label through the window's thread.
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromStdString(status)] { paneLabel_->setText(text); });
        },
        {},
        sleep,
        &Models(),
    };
    // The main window is held only while the job runs and is released when RunOffUiThread returns.
    frontEnd.runJob = [&progress](const std::function<void()>& job) {
        progress.HoldMainWindow(true);
        firmware::ui::RunOffUiThread(job);
        progress.HoldMainWindow(false);
    };
    commands::FirmwareDownload(fleet_, jobPrompt, form, login, frontEnd);
}

void MainWindow::OnResetAck(quint32 device) {
    // Unlike the flash-writing notice, this one closes itself after kResetAckNoticeMilliseconds.
    auto* notice = new inventory::ui::ResetAckNotice(inventory::ui::ResetAckText(device), this);
    notices_.removeIf([](const auto& open) { return open.isNull(); });
    notices_.append(notice);
    notice->show();
    notice->CloseAfter(inventory::ui::kResetAckNoticeMilliseconds);
}

void MainWindow::ToggleVcomPane() {
    // On first use, creates the pane from vcomFile_ or the default ini path, wires its signals and
    // starts it. Later calls only flip its visibility and give focus back to the list when it
    // hides.
    if (vcomPane_ == nullptr) {
        const std::filesystem::path file = vcomFile_.empty() ? vcom::DevicesIniPath() : vcomFile_;
        vcomPane_ = new vcom::ui::VirtualComPane(file, vcomOpener_, *prompt_);
        splitter_->addWidget(vcomPane_);
        // The pane's requests refresh the states first, so RunCommand does not drop them as
        // disabled.
        connect(vcomPane_, &vcom::ui::VirtualComPane::commandRequested, this, [this](int id) {
            UpdateCommandStates();
            RunCommand(id);
        });
        connect(vcomPane_, &vcom::ui::VirtualComPane::devicesDropped, this, [this] {
            UpdateCommandStates();
            RunCommand(cmd::kVcomAddDevices);
        });
        connect(vcomPane_, &vcom::ui::VirtualComPane::contextMenuWanted, this,
                [this](const QPoint& at) {
                    UpdateCommandStates();
                    QMenu menu(this);
                    for (const int id : vcom::ui::VirtualComPane::MenuCommands()) {
                        if (id == 0) {
                            menu.addSeparator();
                        } else {
                            menu.addAction(actions_.at(id));
                        }
                    }
                    menu.exec(at);
                });
        connect(vcomPane_, &QTreeWidget::itemSelectionChanged, this,
                &MainWindow::UpdateCommandStates);
        connect(vcomPane_, &QTreeWidget::currentItemChanged, this,
                &MainWindow::UpdateCommandStates);
        vcomPane_->show();
        // The list keeps the upper part, at least 50 pixels.
        const int height = splitter_->height();
        // The list gets 3/5 of the height minus 9, at least 50. Example: a height of 600 gives 351
        // to the list and 249 to the pane.
        splitter_->setSizes(
            {std::max(50, height * 3 / 5 - 9), height - std::max(50, height * 3 / 5 - 9)});
        // Started only after it is shown and sized.
        vcomPane_->Start();
        return;
    }
    vcomPane_->setVisible(!vcomPane_->isVisible());
    if (!vcomPane_->isVisible()) {
        view_->setFocus();
    }
}

bool MainWindow::RunVcomCommand(int commandId, res::UserPrompt& prompt,
                                const std::function<int(QDialog&)>& exec) {
    // Returns true when the id was a vcom command and has been handled, and false to let
    // RunCommand go on to its own switch. Show, the three tools and the virtual COM dialog work
    // without a pane. The remaining commands need one.
    if (commandId == cmd::kVcomShow) {
        ToggleVcomPane();
        return true;
    }
    static constexpr std::pair<int, vcom::RedirectorTool> kTools[] = {
        {cmd::kSerialIpControlPanel, vcom::RedirectorTool::ControlPanel},
        {cmd::kSerialIpPortMonitor, vcom::RedirectorTool::PortMonitor},
        {cmd::kSerialIpTraceWindow, vcom::RedirectorTool::TraceWindow},
    };
    for (const auto& [id, tool] : kTools) {
        if (commandId == id) {
            vcom::ui::ShowRedirectorTool(tool, this);
            return true;
        }
    }
    if (commandId == cmd::kVirtualCom) {
        // Builds a context of its own from a copy of the opener, not the pane's context. The
        // dialog is given the focused device's address, or an empty text.
        vcom::RedirectorOpener open = vcomOpener_;
        commands::VcomContext context{open, prompt};
        const inventory::DeviceRecord* focused = view_->presenter().RecordAt(view_->CurrentRow());
        const QString address =
            focused != nullptr ? QString::fromStdString(platform::FormatIpv4(focused->ipAddress))
                               : QString();
        vcom::ui::VirtualComDialog dialog(context, address, this);
        exec(dialog);
        return true;
    }
    if (vcomPane_ == nullptr) {
        return false;
    }
    commands::VcomPane& pane = vcomPane_->model();
    commands::VcomContext& context = vcomPane_->context();
    const int focus = vcomPane_->FocusedRow();
    switch (commandId) {
    case cmd::kVcomAddDevices:
        commands::AddDevices(fleet_, pane, context, Models());
        break;
    case cmd::kVcomAddManually: {
        auto form = FormOf<vcom::ui::ManualVcomDialog>(this, exec);
        commands::AddDeviceManually(fleet_, pane, context, form, Models());
        break;
    }
    case cmd::kVcomPortMapping: {
        auto form = FormOf<vcom::ui::PortMappingDialog>(this, exec);
        commands::PortMapping(pane, focus, context, form);
        break;
    }
    case cmd::kVcomPortEnable:
        commands::PortEnable(pane, focus, context);
        break;
    case cmd::kVcomPortDisable:
        commands::PortDisable(pane, focus, context);
        break;
    case cmd::kVcomRemoveDevices: {
        vcom::ui::ApplyDialog runner(exec, prompt, this);
        // vcomWorking_ brackets the run, so any UpdateCommandStates during it keeps the pane's
        // commands disabled.
        vcomWorking_ = true;
        commands::RemoveDevices(fleet_, pane, vcomPane_->SelectedRows(), context, runner);
        vcomWorking_ = false;
        break;
    }
    case cmd::kVcomApply: {
        vcom::ui::ApplyDialog runner(exec, prompt, this);
        vcomWorking_ = true;
        commands::Apply(fleet_, pane, context, runner);
        vcomWorking_ = false;
        break;
    }
    default:
        return false;
    }
    // The pane redraws after each of its commands, before RunCommand takes the selection back.
    vcomPane_->Refresh();
    return true;
}

} // namespace shell
