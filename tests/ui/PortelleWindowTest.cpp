// portelle's main window and its dialogs, offscreen. The discovery engine is never started here:
// rows come from records put into the table the way the engine does it, so nothing is sent.

#include "commands/Auth.h"
#include "commands/Fleet.h"
#include "config/ui/AddDeviceDialog.h"
#include "config/ui/EraseDialogs.h"
#include "config/ui/LoginDialog.h"
#include "config/ui/LogoutDialog.h"
#include "config/ui/NetworkSettingsDialog.h"
#include "config/ui/PasswordDialog.h"
#include "inventory/ui/BroadcastSearchDialog.h"
#include "inventory/ui/OptionsDialog.h"
#include "inventory/ui/ResetAckNotice.h"
#include "inventory/ui/SearchByIpDialog.h"
#include "inventory/ui/SearchByMacDialog.h"
#include "inventory/ui/TargetListWidget.h"
#include "resources/UserPrompt.h"
#include "shell/MainWindow.h"
#include "shell/MenuTable.h"
#include "support/Adapters.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace inventory;
using namespace inventory::ui;

namespace {

// Builds a record as a reply would: model text, an IP parsed from dotted text, MAC 02:77:88:00:00
// plus macLast, and dhcp stored as 1 or 0. The IP text must be valid, since the parse result is
// dereferenced.
DeviceRecord Device(const char* model, const char* ip, std::uint8_t macLast, bool dhcp = false) {
    DeviceRecord r;
    SetFieldText(r.modelName, model);
    r.ipAddress = *platform::ParseIpv4(ip);
    r.macAddress = {0x02, 0x77, 0x88, 0x00, 0x00, macLast};
    r.dhcp = dhcp ? 1 : 0;
    return r;
}

using testsupport::Adapter;

// Settings in a throwaway file, a fleet and a main window whose engine would bind to loopback on
// an ephemeral port (it is never started).
struct Fixture {
    // Members are built in this order. The folder comes first because the settings file lives in
    // it, then the store, the fleet on the store and the window on the fleet; unique_ptr lets the
    // constructor body build them in that order. Destruction runs in reverse: window first, folder
    // last.
    QTemporaryDir dir;
    std::unique_ptr<platform::SettingsStore> store;
    QtEngineQueue queue;
    platform::ManualTickClock clock;
    // prompt receives the window's messages and messages receives the fleet's, so a test can check
    // the window's texts alone.
    res::ScriptedPrompt prompt;
    res::ScriptedPrompt messages;
    std::unique_ptr<commands::Fleet> fleet;
    std::unique_ptr<shell::MainWindow> frame;

    Fixture() {
        store = std::make_unique<platform::SettingsStore>(
            std::filesystem::path(dir.filePath(QStringLiteral("store.ini")).toStdString()));
        EngineSettings settings;
        settings.bindAddress = platform::MakeIpv4(127, 0, 0, 1);
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = 9; // never used: the engine does not start
        // The fleet shares the queue with the window and takes its time from the manual clock,
        // which a test advances by hand.
        fleet = std::make_unique<commands::Fleet>(*store, messages, queue, clock, settings);
        frame = std::make_unique<shell::MainWindow>(*fleet, queue);
        // Messages raised by the window's dialogs land in prompt.
        frame->SetPrompt(&prompt);
    }

    // What the engine does when a reply makes a new record.
    void Add(const DeviceRecord& record) {
        // Add expects an insertion. If AddOrRefresh reports any other change, QVERIFY fails and
        // Add returns before the window hears of it.
        DeviceTable& table = fleet->table();
        const auto outcome = table.AddOrRefresh(record);
        QVERIFY(outcome.change == inventory::TableOutcome::Change::Inserted);
        // The presenter gets the new slot and the slots of other records sharing its IP or MAC,
        // then the new total, which feeds the status pane's count.
        frame->view().presenter().OnRecordInserted(outcome.slot, outcome.otherIpSlot,
                                                   outcome.otherMacSlot);
        frame->view().presenter().OnCountChanged(table.count());
    }
    // Returns the display text of a cell. The tests read column 0 as the row number, 1 as the
    // caution marks, 2 as the model and 3 as the IP.
    QString Cell(int row, int column) const {
        auto& model = frame->view().listModel();
        return model.data(model.index(row, column), Qt::DisplayRole).toString();
    }
};

// Searches the actions of a menu bar or a menu for the caption, with the & included, and returns
// its submenu, or nullptr when none matches.
QMenu* MenuNamed(QWidget* menus, const QString& caption) {
    for (QAction* action : menus->actions()) {
        if (action->text() == caption) {
            return action->menu();
        }
    }
    return nullptr;
}

// Sends the focus-out straight to the field, so its leaving behaviour runs without moving focus
// anywhere else.
void LeaveField(QLineEdit* field) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(field, &out);
}

} // namespace

class PortelleWindowTest : public QObject {
    Q_OBJECT
private slots:
    // With no devices, only the commands the table marks true may be enabled. Each command is
    // found by its id in the action's data.
    void menusCaptionsAcceleratorsAndEnabling() {
        Fixture f;
        // UpdateCommandStates sets the enabled states, so it runs before any state is read.
        f.frame->UpdateCommandStates();
        struct Item {
            const char* menu;
            int id;
            const char* caption;
            const char* shortcut;
            bool enabled;
        };
        // Each item holds the top menu's caption, the command id, the item text with its shortcut
        // after a tab, the shortcut alone ("" for none) and whether it is enabled with no devices.
        const Item items[] = {
            {"&Search", 32771, "&Broadcast Search...\tCtrl+B", "Ctrl+B", true},
            {"&Search", 32772, "Search by &IP Address...\tCtrl+I", "Ctrl+I", true},
            {"&Search", 32773, "Search by &MAC Address...\tCtrl+M", "Ctrl+M", true},
            {"&Search", 57665, "E&xit", "", true},
            {"&Configuration", 32778, "&Network...\tCtrl+N", "Ctrl+N", false},
            {"&Configuration", 32797, "&SNMP...\tCtrl+S", "Ctrl+S", false},
            {"&Configuration", 32779, "COM &Port...\tCtrl+P", "Ctrl+P", false},
            {"&Configuration", 32799, "&Locate", "", false},
            {"&Configuration", 32800, "&Reboot", "", false},
            {"&Configuration", 32780, "&Import Setting...", "", false},
            {"&Configuration", 32781, "&Export Setting...", "", false},
            {"&Configuration", 32806, "Config by browser", "", false},
            {"&Configuration", 32822, "Config by Telnet", "", false},
            {"&Configuration", 32825, "Pair-Up", "", false},
            {"&Configuration", 32829, "Pair-Up-Un", "", false},
            {"&Configuration", 32826, "Netloom", "", true},
            {"&Configuration", 32798, "&Options...", "", true},
            {"S&ecurity", 32782, "Log&in...", "", false},
            {"S&ecurity", 32783, "Log&out...", "", false},
            {"S&ecurity", 32784, "Change &Password...", "", false},
            {"&Firmware", 32777, "Firmware &Download...\tCtrl+D", "Ctrl+D", false},
            {"V&irtual COM", 32808, "&Show Configuration ", "", true},
            {"V&irtual COM", 32809, "Add devices", "", false},
            {"V&irtual COM", 32817, "Add device (Manually)", "", false},
            {"V&irtual COM", 32810, "Remove devices", "Del", false},
            {"V&irtual COM", 32818, "Port Enable", "", false},
            {"V&irtual COM", 32811, "Port Disable", "", false},
            {"V&irtual COM", 32819, "&Apply", "", false},
            {"A&bout", 57664, "&About Portelle...", "", true},
        };
        QMenuBar* bar = f.frame->menuBar();
        QStringList tops;
        // Collects the six top-level menus in their order.
        for (QAction* action : bar->actions()) {
            tops << action->text();
        }
        QCOMPARE(tops, (QStringList{"&Search", "&Configuration", "S&ecurity", "&Firmware",
                                    "V&irtual COM", "A&bout"}));
        for (const Item& item : items) {
            QMenu* menu = MenuNamed(bar, QString::fromLatin1(item.menu));
            QVERIFY2(menu, item.menu);
            QAction* found = nullptr;
            // The action is matched on its data, not on its text. If two actions carried the same
            // id, the last one would be kept.
            for (QAction* action : menu->actions()) {
                if (action->data().toInt() == item.id) {
                    found = action;
                }
            }
            QVERIFY2(found, item.caption);
            QCOMPARE(found->text(), QString::fromLatin1(item.caption));
            // An action without a shortcut gives an empty string, which matches "".
            QCOMPARE(found->shortcut().toString(), QString::fromLatin1(item.shortcut));
            QCOMPARE(found->isEnabled(), item.enabled);
        }
        // The Serial/IP tools submenu, and the hand-entry accelerator that no menu names.
        QMenu* vcom = MenuNamed(bar, QStringLiteral("V&irtual COM"));
        // The tools submenu is found inside the Virtual COM menu by the same caption search.
        QMenu* tools = MenuNamed(vcom, QStringLiteral("Serial/IP Tools"));
        QVERIFY(tools);
        QCOMPARE(tools->actions().size(), 3);
        QCOMPARE(tools->actions()[0]->text(), QStringLiteral("Control Panel..."));
        // 32801 has Ctrl+A and is enabled, even though no menu item names it.
        QCOMPARE(f.frame->action(32801)->shortcut().toString(), QStringLiteral("Ctrl+A"));
        QVERIFY(f.frame->action(32801)->isEnabled()); // "Add a Device" is built

        // Toolbar order, separators as 0.
        QList<int> buttons;
        for (QAction* action : f.frame->toolBar()->actions()) {
            // Separators have no command id, so they are recorded as 0; the expected list has two
            // separators in a row after 32777.
            buttons << (action->isSeparator() ? 0 : action->data().toInt());
        }
        QCOMPARE(buttons, (QList<int>{32796, 32778, 32799, 0, 32806, 0, 32777, 0, 0, 32782, 32783,
                                      0, 32779, 32780, 32781, 0, 32822, 32825, 32829}));
        // The first toolbar button, 32796, is enabled with no devices.
        QVERIFY(f.frame->action(32796)->isEnabled());
        // Every button shows its command's own tool tip, enabled or not (never the caption).
        const std::pair<int, const char*> tips[] = {
            {32796, "Rescan"},
            {32778, "Network"},
            {32799, "Locate"},
            {32806, "Config by browser"},
            {32777, "Firmware Download"},
            {32782, "Login"},
            {32783, "Logout"},
            {32779, "Com Port"},
            {32780, "Import Setting"},
            {32781, "Export Setting"},
            {32822, "Config by Telnet"},
            {32825, "Pair-Up!"},
            {32829, "Pair-Up-Un!"},
        };
        // Each button's tool tip is its command's own text, such as "Pair-Up!" where the menu says
        // "Pair-Up".
        for (const auto& [id, tip] : tips) {
            QCOMPARE(f.frame->action(id)->toolTip(), QString::fromLatin1(tip));
        }
        // 32825 is disabled, and it still has that tip.
        QVERIFY(!f.frame->action(32825)->isEnabled());
        // 32808 has a tool tip that differs from its menu text.
        QCOMPARE(f.frame->action(32808)->toolTip(), QStringLiteral("Virtual COM Configuration"));
        QCOMPARE(f.frame->windowTitle(), QStringLiteral("Portelle Console V5.13"));
    }

    // With no devices the pane shows "Ready" alone, and once Add reports a count it shows "Ready,
    // Total N devices". A message set by ShowPaneText stays through later counts.
    void statusBarKeepsAMessageUntilTheNextReady() {
        Fixture f;
        QCOMPARE(f.frame->paneText(), QStringLiteral("Ready"));
        f.Add(Device("QS7616", "10.0.0.1", 1));
        QCOMPARE(f.frame->paneText(), QStringLiteral("Ready, Total 1 devices"));
        f.frame->ShowPaneText(QStringLiteral("The device did not answer."));
        // Two more inserts raise the count to 3 but leave the message in place.
        f.Add(Device("QS7616", "10.0.0.2", 2));
        f.Add(Device("QS7616", "10.0.0.3", 3));
        QCOMPARE(f.frame->paneText(), QStringLiteral("The device did not answer."));
        // The idle text (what a status tip event without text means) brings the count back.
        QStatusTipEvent idle{QString()};
        QCoreApplication::sendEvent(f.frame.get(), &idle);
        QCOMPARE(f.frame->paneText(), QStringLiteral("Ready, Total 3 devices"));
        // A command prompt shows while the menu item is hovered, then the count again.
        QStatusTipEvent prompt(f.frame->action(32796)->statusTip());
        QCoreApplication::sendEvent(f.frame.get(), &prompt);
        QCOMPARE(f.frame->paneText(),
                 QStringLiteral("Search devices again with current searching condition"));
        QCoreApplication::sendEvent(f.frame.get(), &idle);
        QCOMPARE(f.frame->paneText(), QStringLiteral("Ready, Total 3 devices"));
    }

    void cautionMarksNumberingAndSortEnabling() {
        Fixture f;
        f.frame->UpdateCommandStates();
        QVERIFY(!f.frame->action(shell::cmd::kSortModel)->isEnabled()); // no rows yet
        f.Add(Device("QS7616", "10.77.16.9", 1));
        f.Add(Device("GW2110", "10.77.16.9", 3, true));
        f.Add(Device("QS7616", "10.77.16.2", 2));
        QCOMPARE(f.frame->view().listModel().rowCount(), 3);
        QCOMPARE(f.Cell(0, 0), QStringLiteral("1"));
        QCOMPARE(f.Cell(2, 0), QStringLiteral("3"));
        QCOMPARE(f.Cell(1, 1), QStringLiteral("! "));
        QCOMPARE(f.Cell(2, 1), QStringLiteral("@ ! "));
        QCOMPARE(f.frame->view().listModel().headerData(1, Qt::Horizontal, Qt::DisplayRole),
                 QVariant(QStringLiteral("Caution")));
        f.frame->UpdateCommandStates();
        // Sorting by IP is the checked sort, and sorting by model is offered once rows exist.
        QVERIFY(f.frame->action(shell::cmd::kSortIp)->isChecked());
        QVERIFY(f.frame->action(shell::cmd::kSortModel)->isEnabled());
    }

    // Devices C, A and B have IPs ending .1, .2 and .3, so ascending IP order is C, A, B.
    void headerClickFlipsAndSelectionFollowsTheDevices() {
        Fixture f;
        auto& view = f.frame->view();
        f.Add(Device("C", "10.0.0.1", 1));
        f.Add(Device("A", "10.0.0.2", 2));
        f.Add(Device("B", "10.0.0.3", 3));
        view.ApplySelection({0, {0, 2}}); // focus C, select C and B
        QCOMPARE(view.CurrentRow(), 0);
        view.ClickHeader(3); // "IP Address": same key, direction flips
        // In descending order the rows read B, A, C. The numbers stay with the rows, so row 0
        // still reads "1"; C moves to row 2, and the selection follows C and B to rows 2 and 0.
        QCOMPARE(f.Cell(0, 3), QStringLiteral("10.0.0.3"));
        QCOMPARE(f.Cell(0, 0), QStringLiteral("1"));
        QCOMPARE(view.CurrentRow(), 2);
        QCOMPARE(view.SelectionNow().selected, (std::vector<int>{0, 2}));
        // A second click restores ascending order, with C back at row 0.
        view.ClickHeader(3);
        QCOMPARE(f.Cell(0, 3), QStringLiteral("10.0.0.1"));
        QCOMPARE(view.CurrentRow(), 0);

        // The sort command keeps the direction and does nothing when given again.
        f.frame->UpdateCommandStates();
        // Sorting by model keeps the ascending direction, so the rows read A, B, C, with C still
        // focused at row 2.
        f.frame->RunCommand(shell::cmd::kSortModel);
        QCOMPARE(f.Cell(0, 2), QStringLiteral("A"));
        QCOMPARE(view.CurrentRow(), 2); // still C
        QVERIFY(f.frame->action(shell::cmd::kSortModel)->isChecked());
        // Running the same sort again changes neither the order nor the direction.
        f.frame->RunCommand(shell::cmd::kSortModel);
        QCOMPARE(view.CurrentRow(), 2);
        QVERIFY(view.presenter().ascending());
    }

    // The hook gets the dialog that RunCommand opens and drives it; the checks after RunCommand
    // see what OK left in the fleet and the store.
    void ipDialogEditRulesRateAndStore() {
        Fixture f;
        f.frame->beforeDialog = [&f](QDialog& d) {
            auto& dialog = dynamic_cast<SearchByIpDialog&>(d);
            TargetListWidget* list = dialog.list();
            QVERIFY(!dialog.deleteButton()->isEnabled());
            dialog.newButton()->click();
            QCOMPARE(list->topLevelItemCount(), 1);
            QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0.0.0.0"));
            list->closePersistentEditor(list->topLevelItem(0));

            // A range whose ends are equal is rejected; the entry keeps its text.
            QVERIFY(!list->EndEdit(0, QStringLiteral("10.0.0.9~10.0.0.9")));
            QCOMPARE(f.prompt.Texts(), (std::vector<std::string>{"The IP Address is invalid."}));
            QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0.0.0.0"));
            // Spaces anywhere are removed.
            QVERIFY(list->EndEdit(0, QStringLiteral(" 10.0.0.1 ~ 10.0.0.5 ")));
            QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("10.0.0.1~10.0.0.5"));
            dialog.newButton()->click();
            QVERIFY(list->EndEdit(1, QStringLiteral("10.0.1.7")));
            // The all-ones address is refused as an entry.
            QVERIFY(!list->EndEdit(1, QStringLiteral("255.255.255.255")));
            list->topLevelItem(0)->setSelected(true);
            list->topLevelItem(1)->setSelected(true);
            // Delete becomes enabled once entries are selected.
            QVERIFY(dialog.deleteButton()->isEnabled());

            // A rate outside 10..1000 keeps the dialog open, the rate field focused.
            f.prompt.shown.clear();
            dialog.rateField()->setText(QStringLiteral("5"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(f.prompt.Texts(),
                     (std::vector<std::string>{"Enter an integer between 10 and 1000."}));
            // The refused OK stored nothing; the settings are written only by an accepted OK.
            QVERIFY(!f.store->HasValue("SEARCHBYIPDLG", "IPCOUNTS"));

            // 100 lies within 10..1000, so OK now closes the dialog.
            dialog.rateField()->setText(QStringLiteral("100"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(32772);
        // Both entries were selected, so the search uses one single address and one range. The
        // store holds both entries, the range first, and the rate.
        QCOMPARE(f.fleet->targets().mode, SearchMode::ByIp);
        QCOMPARE(f.fleet->targets().ipList.size(), std::size_t(1));
        QCOMPARE(f.fleet->targets().ipRanges.size(), std::size_t(1));
        QCOMPARE(f.store->GetInt("SEARCHBYIPDLG", "IPCOUNTS", 0), 2);
        QCOMPARE(f.store->GetString("SEARCHBYIPDLG", "IPADDRESS_1", ""),
                 std::string("10.0.0.1~10.0.0.5"));
        QCOMPARE(f.store->GetInt("SEARCHBYIPDLG", "SEARCHBYRANGERATE", 0), 100);

        // Reopened, the dialog shows the stored list with its selection.
        bool shown = false;
        f.frame->beforeDialog = [&shown](QDialog& d) {
            auto& again = dynamic_cast<SearchByIpDialog&>(d);
            QCOMPARE(again.list()->topLevelItemCount(), 2);
            QVERIFY(again.list()->topLevelItem(1)->isSelected());
            QCOMPARE(again.rateField()->text(), QStringLiteral("100"));
            shown = true;
            // Rejecting here leaves everything stored unchanged.
            d.reject();
        };
        f.frame->RunCommand(32772);
        QVERIFY(shown);
    }

    // Two ranges are selected, each running from .0.0 to .2.88 of its own network. Together they
    // earn the security notice, yet OK is still accepted.
    void ipDialogWideRangesEarnTheSecurityNotice() {
        Fixture f;
        f.frame->beforeDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<SearchByIpDialog&>(d);
            dialog.newButton()->click();
            dialog.newButton()->click();
            QVERIFY(dialog.list()->EndEdit(0, QStringLiteral("10.0.0.0~10.0.2.88"))); // 600
            QVERIFY(dialog.list()->EndEdit(1, QStringLiteral("10.1.0.0~10.1.2.88"))); // 600
            dialog.list()->selectAll();
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(32772);
        // The notice is the only message the window showed.
        QCOMPARE(f.prompt.Texts(), (std::vector<std::string>{std::string(kRangeSecurityText)}));
    }

    void macDialogFieldsEditRuleAndRangeCheck() {
        Fixture f;
        f.frame->beforeDialog = [&f](QDialog& d) {
            auto& dialog = dynamic_cast<SearchByMacDialog&>(d);
            // Range fields only while the range option is on.
            QVERIFY(!dialog.fromField(0)->isEnabled());
            QVERIFY(dialog.newButton()->isEnabled());
            dialog.rangeBox()->setChecked(true);
            QVERIFY(dialog.fromField(0)->isEnabled());
            QVERIFY(!dialog.newButton()->isEnabled());
            QVERIFY(!dialog.deleteButton()->isEnabled());

            // The third From field takes hex digits only: "g" is dropped and "7" is kept. When the
            // field is left holding the lone digit it shows "00", and "ab" is shown in upper case.
            QLineEdit* field = dialog.fromField(2);
            field->clear();
            QTest::keyClicks(field, QStringLiteral("g"));
            QCOMPARE(field->text(), QString());
            QTest::keyClicks(field, QStringLiteral("7"));
            QCOMPARE(field->text(), QStringLiteral("7"));
            LeaveField(field);
            QCOMPARE(field->text(), QStringLiteral("00"));
            field->clear();
            QTest::keyClicks(field, QStringLiteral("ab"));
            QCOMPARE(field->text(), QStringLiteral("AB"));

            // From above To at the first differing octet: the message, and that From field.
            dialog.fromField(0)->setText(QStringLiteral("10"));
            dialog.toField(0)->setText(QStringLiteral("0F"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // The refusal shows kMacFromAboveToText, yet the search list is stored even so, as
            // MACCOUNTS shows.
            QCOMPARE(f.prompt.Texts(),
                     (std::vector<std::string>{std::string(kMacFromAboveToText)}));
            QVERIFY(f.store->HasValue("SEARCHBYMACDLG", "MACCOUNTS")); // the list was kept

            // With To at FF the first octet no longer crosses From, and OK is accepted.
            dialog.toField(0)->setText(QStringLiteral("FF"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(32773);
        QVERIFY(f.fleet->targets().macRangeOn);
        // From is made of 10, the untouched 00, AB, and three more untouched 00 fields.
        QCOMPARE(platform::FormatMac(f.fleet->targets().macFrom), std::string("10:00:AB:00:00:00"));
    }

    // A malformed entry is refused with a message; a valid one is stored in upper case.
    void macDialogListEditingAndTheNothingSelectedNotice() {
        Fixture f;
        f.frame->beforeDialog = [&f](QDialog& d) {
            auto& dialog = dynamic_cast<SearchByMacDialog&>(d);
            dialog.newButton()->click();
            TargetListWidget* list = dialog.list();
            list->closePersistentEditor(list->topLevelItem(0));
            // "12:34" has only two octets and is refused.
            QVERIFY(!list->EndEdit(0, QStringLiteral("12:34")));
            QCOMPARE(f.prompt.Texts(), (std::vector<std::string>{"The MAC Address is invalid."}));
            QVERIFY(list->EndEdit(0, QStringLiteral("0a:1b:2c:3d:4e:5f")));
            QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0A:1B:2C:3D:4E:5F"));
            f.prompt.shown.clear();
            list->clearSelection();
            dialog.accept(); // nothing selected: the notice, and the search goes ahead
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(32773);
        // The nothing-selected notice is the one message left after clearing. The entry is stored
        // as MACADDRESS_1 and the mode is by MAC.
        QCOMPARE(f.prompt.Texts(), (std::vector<std::string>{std::string(kNoMacSelectedText)}));
        QCOMPARE(f.store->GetString("SEARCHBYMACDLG", "MACADDRESS_1", ""),
                 std::string("0A:1B:2C:3D:4E:5F"));
        QCOMPARE(f.fleet->targets().mode, SearchMode::ByMac);
    }

    void broadcastDialogShrinkingTheListDropsSurplusValues() {
        Fixture f;
        f.store->SetInt("BROADCASTDLG", "SUMADDRESS", 5);
        for (int i = 1; i <= 5; ++i) {
            f.store->SetString("BROADCASTDLG", "BADDRESS_" + std::to_string(i),
                               "10.0." + std::to_string(i) + ".255");
        }
        f.fleet->targets().broadcastAddress = *platform::ParseIpv4("10.0.2.255");
        f.frame->beforeDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<BroadcastSearchDialog&>(d);
            QCOMPARE(dialog.list()->topLevelItemCount(), 5);
            QCOMPARE(dialog.list()->selectedItems().size(), 1);
            QCOMPARE(dialog.list()->selectedItems()[0]->text(0), QStringLiteral("10.0.2.255"));
            // Focusing an entry copies it into the field.
            dialog.list()->setCurrentItem(dialog.list()->topLevelItem(4));
            QCOMPARE(dialog.addressField()->text(), QStringLiteral("10.0.5.255"));
            dialog.list()->clearSelection();
            dialog.list()->topLevelItem(0)->setSelected(true);
            dialog.list()->topLevelItem(1)->setSelected(true);
            // Deleting two of the five entries leaves three.
            dialog.deleteButton()->click();
            QCOMPARE(dialog.list()->topLevelItemCount(), 3);
            // "10.0.9" has only three parts, so OK is refused and the dialog stays open.
            dialog.addressField()->setText(QStringLiteral("10.0.9"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected)); // not a whole address
            dialog.addressField()->setText(QStringLiteral("10.0.9.255"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(32771);
        // The accepted address becomes the broadcast target. The count is rewritten as 3, and the
        // values numbered 4 and 5 are removed while 3 stays.
        QCOMPARE(f.fleet->targets().broadcastAddress, *platform::ParseIpv4("10.0.9.255"));
        QCOMPARE(f.store->GetInt("BROADCASTDLG", "SUMADDRESS", 0), 3);
        QVERIFY(f.store->HasValue("BROADCASTDLG", "BADDRESS_3"));
        QVERIFY(!f.store->HasValue("BROADCASTDLG", "BADDRESS_4"));
        QVERIFY(!f.store->HasValue("BROADCASTDLG", "BADDRESS_5"));
    }

    // Broadcast search is checked at the start, and a cancelled MAC search leaves it checked and
    // the row in place.
    void searchCommandsMarkTheModeInUse() {
        Fixture f;
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(32771)->isChecked());
        f.Add(Device("QS7616", "10.0.0.1", 1));
        // Cancel changes nothing.
        f.frame->beforeDialog = [](QDialog& dialog) { dialog.reject(); };
        f.frame->RunCommand(32773);
        QVERIFY(f.frame->action(32771)->isChecked());
        QCOMPARE(f.frame->view().listModel().rowCount(), 1);
        // OK with one MAC selected: a search by MAC, the list cleared for it.
        f.frame->beforeDialog = [](QDialog& dialog) {
            auto& mac = dynamic_cast<SearchByMacDialog&>(dialog);
            mac.newButton()->click();
            mac.list()->closePersistentEditor(mac.list()->topLevelItem(0));
            // EndEdit's result is not checked here; the address is the MAC of the device added
            // above.
            mac.list()->EndEdit(0, QStringLiteral("02:77:88:00:00:01"));
            mac.list()->topLevelItem(0)->setSelected(true);
            dialog.accept();
        };
        f.frame->RunCommand(32773);
        // The accepted MAC search moves the check mark to 32773, clears the rows and shows a count
        // of 0.
        QVERIFY(f.frame->action(32773)->isChecked());
        QVERIFY(!f.frame->action(32771)->isChecked());
        QCOMPARE(f.fleet->targets().mode, SearchMode::ByMac);
        QCOMPARE(f.fleet->targets().macList.size(), std::size_t(1));
        QCOMPARE(f.frame->view().listModel().rowCount(), 0);
        QCOMPARE(f.frame->paneText(), QStringLiteral("Ready, Total 0 devices"));
        QVERIFY(f.frame->view().engine().idle()); // the bracket closed
    }

    // The adapter list comes from the injected source: DEFAULT first, then one entry per adapter
    // as "IP - name".
    void optionsDialogRulesAndApplying() {
        Fixture f;
        const std::vector<platform::AdapterAddress> adapters{Adapter("192.168.5.10", "eth0"),
                                                             Adapter("192.168.6.10", "eth0")};
        f.frame->SetAdapterSource([adapters] { return adapters; });
        f.frame->beforeDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<OptionsDialog&>(d);
            QCOMPARE(dialog.adapterList()->count(), 3);
            QCOMPARE(dialog.adapterList()->itemText(0), QStringLiteral("DEFAULT"));
            QCOMPARE(dialog.adapterList()->itemText(2), QStringLiteral("192.168.6.10 - eth0"));
            // The terminal-server box is hidden, and the interval field is enabled only while
            // "search every" is checked.
            QVERIFY(!dialog.terminalServerBox()->isVisibleTo(&dialog));
            QVERIFY(!dialog.intervalField()->isEnabled());
            dialog.searchEveryBox()->setChecked(true);
            QVERIFY(dialog.intervalField()->isEnabled());
            // Clearing the interval, or entering 1, puts 5 back; 12 is kept.
            dialog.intervalField()->clear();
            QCOMPARE(dialog.intervalField()->text(), QStringLiteral("5"));
            dialog.intervalField()->setText(QStringLiteral("1"));
            QCOMPARE(dialog.intervalField()->text(), QStringLiteral("5"));
            dialog.intervalField()->setText(QStringLiteral("12"));
            QCOMPARE(dialog.intervalField()->text(), QStringLiteral("12"));
            dialog.adapterList()->setCurrentIndex(2);
            // Typing into the adapter combo's editor returns it to DEFAULT.
            QTest::keyClicks(dialog.adapterList()->lineEdit(), QStringLiteral("x"));
            QCOMPARE(dialog.adapterList()->currentIndex(), 0); // typing selects DEFAULT again
            d.reject();
        };
        f.frame->RunCommand(32798);
        QCOMPARE(f.fleet->options().searchDeviceSeconds, 0); // Cancel changed nothing

        // The values land in the fleet and the engine.
        f.frame->beforeDialog = [](QDialog& d) {
            auto& options = dynamic_cast<OptionsDialog&>(d);
            options.searchEveryBox()->setChecked(true);
            options.intervalField()->setText(QStringLiteral("30"));
            options.showTipBox()->setChecked(false);
            options.adapterList()->setCurrentIndex(2);
            d.accept();
        };
        f.frame->RunCommand(32798);
        // options refers to the fleet's own object, so reads after the next RunCommand see its new
        // values.
        const Options& options = f.fleet->options();
        QCOMPARE(options.searchDeviceSeconds, 30);
        QVERIFY(!options.showTips);
        QCOMPARE(options.nicSelection, 2);
        // Adapter 2 is the second adapter, 192.168.6.10. The engine takes the 30-second interval
        // and is idle afterwards.
        QCOMPARE(options.nicBindIp, std::string("192.168.6.10"));
        QCOMPARE(f.frame->view().engine().searchInterval(), 30);
        QVERIFY(!f.frame->view().showTips());
        QVERIFY(f.frame->view().engine().idle());

        // Clearing the check box stores 0; DEFAULT keeps the old bind address text.
        f.frame->beforeDialog = [](QDialog& d) {
            auto& again = dynamic_cast<OptionsDialog&>(d);
            again.searchEveryBox()->setChecked(false);
            again.adapterList()->setCurrentIndex(0);
            d.accept();
        };
        f.frame->RunCommand(32798);
        QCOMPARE(options.searchDeviceSeconds, 0);
        QCOMPARE(options.nicSelection, 0);
        QCOMPARE(options.nicBindIp, std::string("192.168.6.10"));
    }

    void tipTextsAndTheRowTip() {
        Fixture f;
        auto& view = f.frame->view();
        DeviceRecord dup = Device("QS7616", "10.0.0.1", 1);
        f.Add(dup);
        f.Add(Device("GW2110", "10.0.0.1", 2));
        f.frame->resize(900, 500);
        f.frame->show();
        // Tips are requested only after the frame is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
        view.RequestRowTip(0, QPoint(20, 40));
        QVERIFY(!view.tipWindow().isVisible()); // shown only after the delay
        // The row tip appears only after a delay, so the check polls for up to 3 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(view.tipWindow().isVisible(), 3000);
        QCOMPARE(view.tipWindow().lines(),
                 (QStringList{"QS7616   10.0.0.1", "IP Collide:  Yes", "Login:  No"}));
        // A command hides it.
        {
            // While a CommandBracket is open the tip is hidden. A legend tip requested then does
            // not appear, even after 1.3 seconds.
            CommandBracket bracket(view.engine());
            QVERIFY(!view.tipWindow().isVisible());
            view.RequestLegendTip(QPoint(20, 5));
            QTest::qWait(1300);
            QVERIFY(!view.tipWindow().isVisible());
        }
        // Once the bracket is gone, a legend tip does appear: five lines, the last about '@' and
        // DHCP.
        view.RequestLegendTip(QPoint(20, 5));
        QTRY_VERIFY_WITH_TIMEOUT(view.tipWindow().isVisible(), 3000);
        QCOMPARE(view.tipWindow().lines().size(), 5);
        QCOMPARE(view.tipWindow().lines()[4], QStringLiteral("'@': DHCP mode is enabled"));
    }

    // A reset acknowledgement from the list model opens one notice, titled "Remind", that names
    // the device's IP.
    void resetAcknowledgementNoticeClosesItself() {
        Fixture f;
        emit f.frame->view().listModel().resetAcknowledged(platform::MakeIpv4(10, 77, 16, 5));
        QCOMPARE(f.frame->notices().size(), 1);
        QCOMPARE(f.frame->notices()[0]->text(), QStringLiteral("Reset Ack from: 10.77.16.5"));
        QCOMPARE(f.frame->notices()[0]->windowTitle(), QStringLiteral("Remind"));
        QVERIFY(f.frame->notices()[0]->isVisible());
        // The notice closes by itself and leaves notices() within 4 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(f.frame->notices().size(), 0, 4000);
    }

    // The three dialogs of authorization with the commands' own rules: a password of 19
    // characters passes the log-in, 20 do not; a new password must match its verification and
    // stay within 8 characters on QS devices (20 elsewhere); the old password starts as eight
    // spaces; "Apply for all selected devices" is offered only with several rows selected.
    void authorizationDialogsRules() {
        // One prompt is shared by all three dialogs, and each password case clears it first.
        res::ScriptedPrompt prompt;
        DeviceRecord device = Device("QS7616", "10.77.16.5", 5);
        SetFieldText(device.userName, "admin");
        {
            // With 1 as the last argument, the apply-to-all box is disabled and the user name
            // field cannot be edited.
            const auto start =
                commands::LoginFormFor(device, commands::LoginFormState::Mode::Login, 1);
            config::ui::LoginDialog login(start, [&](const commands::LoginFormState& state) {
                return commands::LoginOkRule(state, device, prompt);
            });
            QCOMPARE(login.windowTitle(), QStringLiteral("Login"));
            QVERIFY(!login.applyToAllBox()->isEnabled());
            QVERIFY(!login.userNameField()->isEnabled());
            // 20 characters are refused and the password is selected for retyping; 19 characters
            // pass.
            login.passwordField()->setText(QString(20, QLatin1Char('p')));
            login.okButton()->click();
            QCOMPARE(login.result(), int(QDialog::Rejected));
            QCOMPARE(prompt.Texts().back(), std::string("The characters of password is too long!"));
            QCOMPARE(login.passwordField()->selectedText(), QString(20, QLatin1Char('p')));
            login.passwordField()->setText(QString(19, QLatin1Char('p')));
            login.okButton()->click();
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        struct Case {
            config::Category category;
            QString newPassword, verified;
            bool accepted;
            const char* message;
        };
        // Each case holds the device's category, the new and verified texts, whether OK is
        // accepted and, if not, the one message shown.
        const Case cases[] = {
            {config::Category::QsNormal, QString(9, QLatin1Char('n')), QString(9, QLatin1Char('n')),
             false, "The characters of new password is too long!"},
            {config::Category::QsNormal, QString(8, QLatin1Char('n')), QString(8, QLatin1Char('n')),
             true, nullptr},
            {config::Category::Normal, QString(20, QLatin1Char('n')), QString(20, QLatin1Char('n')),
             true, nullptr},
            {config::Category::Normal, QStringLiteral("abc"), QStringLiteral("abd"), false,
             "Your new password entries did not match, \nplease retype them."},
        };
        for (const Case& c : cases) {
            prompt.shown.clear();
            // With 2 as the last argument, the apply-to-all box is enabled.
            config::ui::PasswordDialog dialog(
                commands::PasswordFormFor(device, 2), [&](const commands::PasswordFormState& s) {
                    return commands::PasswordOkRule(s, c.category, prompt);
                });
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Password"));
            QCOMPARE(dialog.oldField()->text(), QStringLiteral("        "));
            QVERIFY(dialog.applyToAllBox()->isEnabled());
            dialog.newField()->setText(c.newPassword);
            dialog.verifiedField()->setText(c.verified);
            dialog.okButton()->click();
            QCOMPARE(dialog.result() == QDialog::Accepted, c.accepted);
            if (!c.accepted) {
                QCOMPARE(prompt.Texts(), std::vector<std::string>{c.message});
                // A length error selects the new password; a mismatch selects the verification.
                QLineEdit* focus =
                    c.newPassword == c.verified ? dialog.newField() : dialog.verifiedField();
                QCOMPARE(focus->selectedText(), focus->text());
            }
        }
        // Logout's rule here always accepts. With 1 as the last argument the apply box is
        // disabled, and the button reads "Log&out".
        config::ui::LogoutDialog logout(
            commands::LogoutFormFor(device, 1),
            [](const commands::LogoutFormState&) { return commands::OkVerdict::Accept(); });
        QCOMPARE(logout.windowTitle(), QStringLiteral("Logout"));
        QCOMPARE(logout.okButton()->text(), QStringLiteral("Log&out"));
        QVERIFY(!logout.applyToAllBox()->isEnabled());
    }

    // A double click on a logged-in row runs Logout (its dialog, then the mark goes); on a row
    // that is not logged in it runs Login (its dialog; cancelled here, so nothing is sent). The
    // menu items follow the focused device's state.
    void doubleClickTogglesLoginAndLogout() {
        // A logged-in device shows "+ " in the caution column and enables Logout and Change
        // Password but not Login.
        Fixture f;
        DeviceRecord device = Device("SD1101", "10.77.16.7", 7);
        device.loggedIn = 1;
        device.modelCategory = 1;
        f.Add(device);
        f.frame->show();
        auto& view = f.frame->view();
        view.ApplySelection({0, {0}});
        f.frame->UpdateCommandStates();
        QVERIFY(!f.frame->action(shell::cmd::kLogin)->isEnabled());
        QVERIFY(f.frame->action(shell::cmd::kLogout)->isEnabled());
        QVERIFY(f.frame->action(shell::cmd::kChangePassword)->isEnabled());
        QCOMPARE(f.Cell(0, 1), QStringLiteral("+ "));

        QStringList shown;
        // The hook records each dialog's title and accepts only Logout.
        f.frame->beforeDialog = [&shown](QDialog& d) {
            shown << d.windowTitle();
            if (d.windowTitle() == QStringLiteral("Logout")) {
                d.accept();
            } else {
                d.reject();
            }
        };
        // The double click lands in the middle of the row's model cell.
        const QPoint row = view.visualRect(view.model()->index(0, 2)).center();
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(shown, QStringList{QStringLiteral("Logout")});
        // Logout clears the mark, reports the device's model and IP, and makes Login available
        // again.
        QCOMPARE(f.Cell(0, 1), QString());
        QCOMPARE(f.prompt.Texts().back(),
                 std::string("Logout from the device (SD1101, IP:10.77.16.7) ."));
        QVERIFY(f.frame->action(shell::cmd::kLogin)->isEnabled());
        QVERIFY(!f.frame->action(shell::cmd::kLogout)->isEnabled());

        // The same double click now opens Login, which is cancelled, so the mark stays empty and
        // the engine is idle.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(shown, (QStringList{QStringLiteral("Logout"), QStringLiteral("Login")}));
        QCOMPARE(f.Cell(0, 1), QString());
        QVERIFY(f.fleet->engine().idle());
    }

    // Each device is focused in turn and Network is run: first the settings dialog, then the
    // authorization, which is cancelled.
    void networkSettingsTemplatesAndRules() {
        Fixture f;
        f.Add(Device("QS7616", "10.0.0.1", 1));
        f.Add(Device("HX31S-ZETA", "10.0.0.2", 2));
        auto& view = f.frame->view();
        QStringList titles;
        bool dual = false;
        f.frame->beforeDialog = [&](QDialog& d) {
            titles << d.windowTitle();
            // The authorization arrives as a LoginDialog titled "Authorize", and rejecting it ends
            // the command.
            if (auto* login = dynamic_cast<config::ui::LoginDialog*>(&d)) {
                login->reject(); // the authorization: cancelled
                return;
            }
            auto& dialog = dynamic_cast<config::ui::NetworkSettingsDialog&>(d);
            // Only the HX31S-ZETA row's dialog has a second address field.
            dual = dialog.address2Field() != nullptr;
            // DHCP disables the address controls.
            QVERIFY(dialog.addressField()->isEnabled());
            dialog.dhcpBox()->setChecked(true);
            QVERIFY(!dialog.addressField()->isEnabled());
            dialog.dhcpBox()->setChecked(false);
            // A host name of 17 characters keeps the dialog open at the host name.
            dialog.hostNameField()->setText(QStringLiteral("seventeen-chars-x"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // The focus check counts only while the dialog is visible.
            QVERIFY(dialog.hostNameField()->hasFocus() || !dialog.isVisible());
            // A network address of its subnet is refused too.
            dialog.hostNameField()->setText(QStringLiteral("host"));
            dialog.netmaskField()->setText(QStringLiteral("255.255.255.0"));
            dialog.addressField()->setText(QStringLiteral("10.0.0.0"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            dialog.addressField()->setText(QStringLiteral("10.0.0.9"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        for (const int row : {0, 1}) {
            f.prompt.shown.clear();
            titles.clear();
            view.ApplySelection({row, {row}});
            f.frame->UpdateCommandStates();
            QVERIFY(f.frame->action(shell::cmd::kNetwork)->isEnabled());
            f.frame->RunCommand(shell::cmd::kNetwork);
            QCOMPARE(titles,
                     (QStringList{QStringLiteral("Network Setting"), QStringLiteral("Authorize")}));
            QCOMPARE(dual, f.Cell(row, 2) == QStringLiteral("HX31S-ZETA"));
            // These two refusals are the only messages; the 17-character host name is reported as
            // an SNMP name that is too long.
            QCOMPARE(f.prompt.Texts(),
                     (std::vector<std::string>{
                         "The characters of SNMP name is too long!",
                         "The IP/Gateway cannot be a network address in the subnet network."}));
            QVERIFY(f.fleet->engine().idle());
        }
        // Without a focused device the device commands are not offered.
        view.ApplySelection({-1, {}});
        // Clearing both the selection and the view's current index leaves no focused device.
        view.setCurrentIndex({});
        f.frame->UpdateCommandStates();
        QVERIFY(!f.frame->action(shell::cmd::kNetwork)->isEnabled());
        QVERIFY(!f.frame->action(shell::cmd::kLocate)->isEnabled());
    }

    // Add a Device refuses the network address of its subnet and accepts 10.0.0.5. It then adds
    // the row, focuses it and runs Login, which is cancelled.
    void addADeviceByHandSelectsItAndLogsIn() {
        Fixture f;
        f.Add(Device("QS7616", "10.0.0.9", 9));
        QStringList titles;
        f.frame->beforeDialog = [&](QDialog& d) {
            titles << d.windowTitle();
            if (auto* login = dynamic_cast<config::ui::LoginDialog*>(&d)) {
                login->reject();
                return;
            }
            auto& dialog = dynamic_cast<config::ui::AddDeviceDialog&>(d);
            dialog.addressField()->setText(QStringLiteral("10.0.0.0"));
            dialog.netmaskField()->setText(QStringLiteral("255.255.255.0"));
            dialog.modelField()->setText(QStringLiteral("QS7116"));
            dialog.accept(); // the network address of its subnet
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            dialog.addressField()->setText(QStringLiteral("10.0.0.5"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        };
        f.frame->RunCommand(shell::cmd::kAddDeviceByHand);
        QCOMPARE(titles, (QStringList{QStringLiteral("Add a Device"), QStringLiteral("Login")}));
        QCOMPARE(f.prompt.Texts(),
                 std::vector<std::string>{"Invalid settings of device address !"});
        // The new row sits beside the existing one, and CurrentRow finds it wherever the sort put
        // it.
        QCOMPARE(f.frame->view().listModel().rowCount(), 2);
        const int row = f.frame->view().CurrentRow();
        QVERIFY(row >= 0);
        QCOMPARE(f.Cell(row, 3), QStringLiteral("10.0.0.5"));
        QCOMPARE(f.Cell(row, 2), QStringLiteral("QS7116"));
        QVERIFY(f.fleet->engine().idle());
    }
    // First the confirmation, which a click on Continue accepts. Then a wait driven by the manual
    // clock that cannot be dismissed until it is complete. The command itself needs a focused
    // device.
    void eraseWindowsConfirmThenWaitThirtySeconds() {
        Fixture f;
        // The confirmation: "&Continue" accepts, "&Quit" is the safe default.
        config::ui::EraseConfirmDialog confirm(
            {}, [](const commands::EraseConfirmState&) { return commands::OkVerdict::Accept(); });
        QCOMPARE(confirm.windowTitle(), QStringLiteral("Erase Confirming"));
        QCOMPARE(confirm.continueButton()->text(), QStringLiteral("&Continue"));
        // Continue is not the default button, and clicking it accepts.
        QVERIFY(!confirm.continueButton()->isDefault());
        confirm.continueButton()->click();
        QCOMPARE(confirm.result(), int(QDialog::Accepted));

        // The wait: nothing closes it before the last step, then "OK" does.
        const commands::EraseWait wait(f.clock.Now());
        // The dialog reads the manual clock and redraws only on Refresh, so the test steps time by
        // hand.
        config::ui::EraseWaitDialog dialog(wait, f.clock);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Erasing Flash"));
        QCOMPARE(dialog.bar()->value(), 0);
        QCOMPARE(dialog.bar()->text(), QStringLiteral("0%"));
        QVERIFY(!dialog.okButton()->isEnabled());
        // 15'000 ticks give 50%, so the whole wait is 30'000 ticks.
        f.clock.Advance(15'000);
        dialog.Refresh();
        QCOMPARE(dialog.bar()->value(), 50);
        QCOMPARE(dialog.bar()->text(), QStringLiteral("50%"));
        // Escape, close() and accept() all leave the dialog open while the wait runs; close()
        // returns false.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.close());
        dialog.accept();
        QVERIFY(dialog.isVisible());
        // At 29'700 of 30'000 ticks the bar shows 99, and OK stays disabled.
        f.clock.Advance(14'700);
        dialog.Refresh();
        QCOMPARE(dialog.bar()->value(), 99);
        QVERIFY(!dialog.okButton()->isEnabled());
        // The last 300 ticks reach 100% and enable OK, which closes the dialog as Accepted.
        f.clock.Advance(300);
        dialog.Refresh();
        QCOMPARE(dialog.bar()->text(), QStringLiteral("100%"));
        QVERIFY(dialog.okButton()->isEnabled());
        dialog.okButton()->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // The command is offered for a focused device only.
        f.Add(Device("QS7616", "10.0.0.1", 1));
        // With a row but no focused device, Erase Flash is disabled; focusing row 0 enables it.
        f.frame->UpdateCommandStates();
        QVERIFY(!f.frame->action(shell::cmd::kEraseFlash)->isEnabled());
        f.frame->view().ApplySelection({0, {0}});
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(shell::cmd::kEraseFlash)->isEnabled());
    }
};

// Creates the application and runs each private slot as a test case.
QTEST_MAIN(PortelleWindowTest)
#include "PortelleWindowTest.moc"
