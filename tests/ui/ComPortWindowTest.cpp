// The COM port sheet, offscreen: pages over ports held in memory (the editing rules as a user
// types, the conflict check, the mode copies, "Apply to all serial ports", a refused mode form,
// the ZETA option window and the advanced delimiter window), the window's size, and pictures of
// the layouts when PORTELLE_SHOTS names a folder.
//
// With PORTELLE_LAB_SHEET=1 (set by the lab script inside the PC namespace) two more cases run
// the COM Port command against the simulator: a 4-port plain device and a 16-port QS device are
// edited through the sheet and written; the ports read back equal what the pages showed.

#include "commands/ComPortCommand.h"
#include "config/ui/AdvancedDelimiterDialog.h"
#include "config/ui/ComPortSheet.h"
#include "config/ui/PortModeForms.h"
#include "platform/SettingsStore.h"
#include "platform/TickClock.h"
#include "resources/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest/QtTest>

#include <filesystem>
#include <map>

using namespace config;
using commands::ComSheetState;
using config::ui::ComPortSheet;

namespace {

// Builds a baseline record: RS232 at 9600 with 8 data bits and 1 stop bit, alias "port", TCP
// server on local port 4000 + port, so COM1 listens on 4001. QS records start with the
// serial-to-network delimiter disabled; the others start with the timer delimiter at 100.
PortRecord Record(std::uint8_t port, Layout layout) {
    PortRecord r;
    r.interfaceType = kRs232;
    r.baudRate = 9600;
    r.dataBits = 8;
    r.stopBits = 1;
    r.parity = 1;
    r.flowControl = 3;
    r.keepSerialBuffer = 1;
    r.virtualCom = kDisabled;
    r.ethernetPort = 1;
    r.snDelimiterType = layout == Layout::Qs ? kDelimiterDisabled : kDelimiterTimer;
    r.snDelimiterValue = 100;
    r.nsDelimiterType = kDelimiterDisabled;
    r.SetAlias("port");
    r.linkMode = TcpServerMode{static_cast<std::uint16_t>(4000 + port), 0, 0, 1};
    return r;
}

// Holds port records by port number and serves them to the sheet through a PortReader, so pages
// are read from this map.
struct MemoryPorts {
    std::map<int, PortRecord> ports;
    PortReader Reader() {
        // Returns a copy of the record stored at call time, or nullopt for a port not in the map.
        return {[this](int port) -> std::optional<PortRecord> {
                    const auto it = ports.find(port);
                    return it == ports.end() ? std::nullopt : std::optional(it->second);
                },
                [](std::uint8_t query, PortRecord& target) {
                    target.linkMode = MakeLinkMode(static_cast<std::uint8_t>(query - 4));
                    return true;
                }};
    }
};

// Fills memory with records for ports 1 to ports, then wraps them in a sheet state with four UDP
// groups, the given layout and LAN setting, and Apply to all enabled.
ComSheetState StateFor(Layout layout, int ports, MemoryPorts& memory, bool twoLans = false) {
    for (int p = 1; p <= ports; ++p) {
        memory.ports[p] = Record(static_cast<std::uint8_t>(p), layout);
    }
    PageSetup setup;
    setup.layout = layout;
    setup.udpGroups = 4;
    setup.twoLans = twoLans;
    ComSheetState state;
    state.title = "COM Ports Setting (SD1104, 10.77.16.11)";
    // The reader captures memory by pointer, so memory must outlive the returned state and any
    // sheet built from it.
    state.sheet = PortSheet(setup, ports, memory.Reader());
    state.applyToAllEnabled = true;
    return state;
}

// A line field of a mode form, by position among the form's line edits.
QLineEdit* FormLine(QWidget* form, int n) {
    // findChildren searches recursively, so n also counts line edits inside nested widgets of the
    // form; at() asserts on an n out of range.
    return form->findChildren<QLineEdit*>().at(n);
}

// Types as a user would: select all, erase with Backspace, then send each character as its own key
// click, so validators and per-keystroke checks run on every intermediate text.
void Retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// The whole text replaced at once, as a paste does.
void Paste(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    // insert replaces the selection in one edit, so validation sees the whole new text at once,
    // unlike Retype.
    field->insert(text);
}

// Where pictures go (PORTELLE_SHOTS), or nothing.
QString ShotPath(const char* name) {
    // An unset or empty PORTELLE_SHOTS yields an empty path, and Shoot then does nothing.
    const QByteArray dir = qgetenv("PORTELLE_SHOTS");
    return dir.isEmpty() ? QString() : QString::fromLocal8Bit(dir) + "/" + name + ".png";
}

void Shoot(QWidget& widget, const char* name) {
    const QString path = ShotPath(name);
    if (!path.isEmpty()) {
        // When a picture was asked for but couldn't be saved, the test fails.
        QVERIFY(widget.grab().save(path));
    }
}

// A frame that fits a 1366x768 screen with a task bar.
void ExpectFits(QWidget& widget) {
    // Uses the larger of the size hint and the minimum size hint in each dimension, and allows at
    // most 1366 by 720, which leaves 48 rows for a task bar. The failure message gives the actual
    // size.
    const QSize size = widget.sizeHint().expandedTo(widget.minimumSizeHint());
    QVERIFY2(size.width() <= 1366 && size.height() <= 720,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
}

// Runs the sheet as a form of the command: shown, `edit` acts like the user, then OK.
class ScriptedSheet final : public commands::Form<ComSheetState> {
public:
    // prompt is kept by reference and must outlive this form.
    ScriptedSheet(res::UserPrompt& prompt, std::function<void(ComPortSheet&)> edit)
        : prompt_(prompt), edit_(std::move(edit)) {}
    // Builds the sheet from the command's start state and OK rule, lets edit_ play the user, then
    // presses OK. The state is copied into shown after accept even when the rule refuses. The
    // return value tells the command whether the dialog was accepted.
    bool Run(const ComSheetState& start, const OkRule& ok) override {
        ComPortSheet sheet(start, ok, prompt_);
        sheet.show();
        edit_(sheet);
        sheet.accept();
        shown = sheet.state();
        return sheet.result() == QDialog::Accepted;
    }
    ComSheetState shown;

private:
    res::UserPrompt& prompt_;
    std::function<void(ComPortSheet&)> edit_;
};

// What the command tells the apply listener, one line per call.
class RecordingListener final : public commands::PortApplyListener {
public:
    void BatchBegins() override { calls.push_back("begin"); }
    bool PortApplied(platform::Ipv4 device, int port, std::uint16_t localPort, int modeFlag,
                     bool virtualCom, bool previous) override {
        // Each applied port becomes one line of the form "ip COMn localPort modeFlag virtualCom
        // previous", with the two bools printed as 0 or 1. Returning true lets the command go on.
        calls.push_back(QStringLiteral("%1 COM%2 %3 %4 %5 %6")
                            .arg(QString::fromStdString(platform::FormatIpv4(device)))
                            .arg(port)
                            .arg(localPort)
                            .arg(modeFlag)
                            .arg(virtualCom)
                            .arg(previous));
        return true;
    }
    void BatchEnds() override { calls.push_back("end"); }
    QStringList calls;
};

class NoQueue final : public inventory::EngineQueue {
public:
    // Drops every message. The fleet in the lab case needs a queue, but nothing here reads from
    // it.
    void Post(const inventory::EngineMessage&) override {}
};

} // namespace

// Qt Test runs each private slot below as a separate case, in declaration order.
class ComPortWindowTest : public QObject {
    Q_OBJECT

private slots:
    void plainPageEditingRules();
    void refusedModeFormKeepsTheSheetOpen();
    void qsApplyToAllAndGroups();
    void zetaOptionWindow();
    void advancedDelimiterWindow();
    void labPlainAndQsSheets();
};

void ComPortWindowTest::plainPageEditingRules() {
    MemoryPorts memory;
    ComSheetState start = StateFor(Layout::Plain, 4, memory);
    res::ScriptedPrompt prompt;
    std::vector<std::optional<PortRecord>> collected;
    // The OK rule is the command's own ComSheetOkRule, which also fills collected with one
    // optional record per page.
    ComPortSheet sheet(
        start,
        [&](const ComSheetState& s) { return commands::ComSheetOkRule(s, prompt, collected); },
        prompt);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(sheet.windowTitle(), QStringLiteral("COM Ports Setting (SD1104, 10.77.16.11)"));
    QCOMPARE(sheet.tabs()->count(), 4);
    QCOMPARE(sheet.tabs()->tabText(3), QStringLiteral("COM4"));
    QVERIFY(sheet.model().page(0).record);
    QVERIFY(!sheet.model().page(1).shown); // read when first shown
    ExpectFits(sheet);
    Shoot(sheet, "plain-page");

    // Only COM1 has been read at this point, so the checks up to the tab switch act on page 0.
    auto* page = sheet.page(0);
    // Tab order: the port properties top to bottom, then the link mode, its form, the
    // delimiter, then Refresh.
    {
        const QList<QWidget*> wanted = {page->interfaceGroup()->button(kRs232),
                                        page->baudGroup()->button(600),
                                        page->flowGroup()->button(1),
                                        page->aliasField(),
                                        page->linkModeGroup()->button(kTcpServer),
                                        FormLine(page->modeForm(kTcpServer), 0),
                                        page->timerChoice(0),
                                        page->refreshButton()};
        // Walks the focus chain for at most 200 steps from the first wanted widget, keeping each
        // wanted widget the first time it is met. Equality with wanted then means they occur in
        // exactly that order.
        QList<QWidget*> seen;
        QWidget* w = wanted.front();
        for (int i = 0; i < 200 && seen.size() < wanted.size(); ++i, w = w->nextInFocusChain()) {
            if (wanted.contains(w) && !seen.contains(w)) {
                seen.push_back(w);
            }
        }
        QCOMPARE(seen, wanted);
    }
    QCOMPARE(page->baudGroup()->checkedId(), 9600);
    QCOMPARE(page->aliasField()->text(), QStringLiteral("port"));
    QVERIFY(page->applyPropertiesButton() == nullptr); // plain pages have none
    // RS485 with Hardware ticked: None instead, Hardware disabled; RS232 enables it again.
    QTest::mouseClick(page->interfaceGroup()->button(kRs485), Qt::LeftButton);
    QCOMPARE(page->flowGroup()->checkedId(), 1);
    QVERIFY(!page->flowGroup()->button(3)->isEnabled());
    QTest::mouseClick(page->interfaceGroup()->button(kRs232), Qt::LeftButton);
    QVERIFY(page->flowGroup()->button(3)->isEnabled());
    // The walk ends on RS422 with flow set to None, which the collected record checks after OK.
    QTest::mouseClick(page->interfaceGroup()->button(kRs422), Qt::LeftButton);

    // The characters field keeps a 0x prefix. Pasting "12" leaves only "0x", selected for
    // retyping. "0x0g" ends as "0x00", and a paste longer than two bytes is cut to its first two,
    // "0x0d0a".
    QTest::mouseClick(page->charactersChoice(0), Qt::LeftButton);
    Paste(page->charactersField(0), "12");
    QCOMPARE(page->charactersField(0)->text(), QStringLiteral("0x"));
    QCOMPARE(page->charactersField(0)->selectedText(), QStringLiteral("0x"));
    Paste(page->charactersField(0), "0x0g");
    QCOMPARE(page->charactersField(0)->text(), QStringLiteral("0x00"));
    Paste(page->charactersField(0), "0x0d0a0d0a");
    QCOMPARE(page->charactersField(0)->text(), QStringLiteral("0x0d0a"));
    // The alias holds six characters, so "conveyor" becomes "convey".
    Retype(page->aliasField(), "conveyor");
    QCOMPARE(page->aliasField()->text(), QStringLiteral("convey"));

    // COM2 in TCP server mode on 4001 as COM1: the conflict names COM1 and appends 1.
    sheet.tabs()->setCurrentIndex(1);
    QVERIFY(sheet.model().page(1).record);
    QLineEdit* local = FormLine(sheet.page(1)->modeForm(kTcpServer), 0);
    QCOMPARE(local->text(), QStringLiteral("4002"));
    // The conflict check runs as keys arrive and fires on the last key. After the warning the
    // field reads 40011, so a user has to retype; here that is 4010.
    Retype(local, "4001");
    QCOMPARE(prompt.Texts().back(), std::string("The local port has been set to COM1!"));
    QCOMPARE(local->text(), QStringLiteral("40011"));
    Retype(local, "4010");

    // OK runs ComSheetOkRule. Pages 1 and 2 were shown and come back filled, while COM3, never
    // shown, comes back empty in collected.
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(collected.size(), std::size_t{4});
    QVERIFY(collected[0] && collected[1] && !collected[2]);
    QCOMPARE(int(collected[0]->interfaceType), int(kRs422));
    QCOMPARE(int(collected[0]->flowControl), 1);
    // Choosing the characters option and pasting 0x0d0a gives the two-character delimiter type
    // with value 0x0D0A.
    QCOMPARE(int(collected[0]->snDelimiterType), int(kDelimiterTwoChars));
    QCOMPARE(int(collected[0]->snDelimiterValue), 0x0D0A);
    QCOMPARE(collected[0]->Alias(), std::string_view("convey"));
    QCOMPARE(int(LocalPortOf(collected[1]->linkMode)), 4010);
}

void ComPortWindowTest::refusedModeFormKeepsTheSheetOpen() {
    MemoryPorts memory;
    res::ScriptedPrompt prompt;
    std::vector<std::optional<PortRecord>> collected;
    ComPortSheet sheet(
        StateFor(Layout::Plain, 2, memory),
        [&](const ComSheetState& s) { return commands::ComSheetOkRule(s, prompt, collected); },
        prompt);
    sheet.show();
    // Activating the window lets the focus check below see which field the refused OK focused.
    QApplication::setActiveWindow(&sheet);
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    sheet.tabs()->setCurrentIndex(1);
    // TCP client with destination 0.0.0.0.
    QTest::mouseClick(
        qobject_cast<QAbstractButton*>(sheet.page(1)->linkModeGroup()->button(kTcpClient)),
        Qt::LeftButton);
    // Moving to COM1 first shows that a refused OK switches back to the page at fault.
    sheet.tabs()->setCurrentIndex(0);
    sheet.accept();
    // A refused OK leaves the result Rejected and keeps the dialog visible, on COM2, with focus in
    // the client form's first field.
    QCOMPARE(sheet.result(), int(QDialog::Rejected));
    QVERIFY(sheet.isVisible());
    QCOMPARE(sheet.tabs()->currentIndex(), 1);
    QCOMPARE(prompt.Texts().back(),
             std::string("The first value of IP/Gateway must be between 1 to 223."));
    QLineEdit* destination = FormLine(sheet.page(1)->modeForm(kTcpClient), 0);
    QCOMPARE(QApplication::focusWidget(), destination);
    // Switching back to TCP server restores its values (the mode copies).
    QTest::mouseClick(sheet.page(1)->linkModeGroup()->button(kTcpServer), Qt::LeftButton);
    QCOMPARE(FormLine(sheet.page(1)->modeForm(kTcpServer), 0)->text(), QStringLiteral("4002"));
    // With TCP server restored, the same OK now passes.
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
}

void ComPortWindowTest::qsApplyToAllAndGroups() {
    MemoryPorts memory;
    res::ScriptedPrompt prompt;
    std::vector<std::optional<PortRecord>> collected;
    ComPortSheet sheet(
        StateFor(Layout::Qs, 16, memory),
        [&](const ComSheetState& s) { return commands::ComSheetOkRule(s, prompt, collected); },
        prompt);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    ExpectFits(sheet);
    auto* page = sheet.page(0);
    // QS pages have no keep-buffer choice and no alias field. They offer 13 baud rates and an
    // Apply button for the link mode. Advanced is off here; the advanced case turns it on by
    // setting newDelimiter.
    QVERIFY(page->keepBufferGroup() == nullptr && page->aliasField() == nullptr);
    QCOMPARE(page->baudGroup()->buttons().size(), 13);
    QVERIFY(page->applyLinkModeButton()->isEnabled());
    QVERIFY(!page->advancedButton()->isEnabled());

    // Timer: 5 becomes 10 when the field is left; 40000 becomes 30000.
    page->delimiterEnable(0)->setChecked(true);
    QTest::mouseClick(page->timerChoice(0), Qt::LeftButton);
    Retype(page->timerField(0), "5");
    // Invoking editingFinished directly runs the range clamp without moving focus: 5 rises to 10,
    // and later 40000 falls to 30000.
    QMetaObject::invokeMethod(page->timerField(0), "editingFinished");
    QCOMPARE(page->timerField(0)->text(), QStringLiteral("10"));
    Retype(page->timerField(0), "40000");
    QMetaObject::invokeMethod(page->timerField(0), "editingFinished");
    QCOMPARE(page->timerField(0)->text(), QStringLiteral("30000"));

    // UDP: group 1 cannot be unticked.
    QTest::mouseClick(page->linkModeGroup()->button(kUdp), Qt::LeftButton);
    ui::ModeForm* udp = page->modeForm(kUdp);
    auto* enable = udp->findChild<QCheckBox*>();
    // The box is ticked in code, then a click tries to untick it. The form keeps it ticked, leaves
    // field 1 usable and shows the warning.
    enable->setChecked(true);
    QTest::mouseClick(enable, Qt::LeftButton);
    QVERIFY(enable->isChecked());
    QVERIFY(FormLine(udp, 1)->isEnabled()); // the group's fields stay usable
    QCOMPARE(prompt.Texts().back(),
             std::string("The 1-st set of UDP destination can not be disabled."));
    Shoot(sheet, "qs-page");

    // Back to TCP server on 4001; the link mode to every port: COM2 4002, COM3 4003.
    QTest::mouseClick(page->linkModeGroup()->button(kTcpServer), Qt::LeftButton);
    Retype(FormLine(page->modeForm(kTcpServer), 0), "4001");
    // Apply to all copies the mode and numbers local ports upward from COM1's value: page k gets
    // 4001 + k, up to 4016 on COM16.
    QTest::mouseClick(page->applyLinkModeButton(), Qt::LeftButton);
    QCOMPARE(FormLine(sheet.page(1)->modeForm(kTcpServer), 0)->text(), QStringLiteral("4002"));
    QCOMPARE(FormLine(sheet.page(2)->modeForm(kTcpServer), 0)->text(), QStringLiteral("4003"));
    QCOMPARE(FormLine(sheet.page(15)->modeForm(kTcpServer), 0)->text(), QStringLiteral("4016"));

    // The port properties to every port.
    QTest::mouseClick(page->baudGroup()->button(115200), Qt::LeftButton);
    QTest::mouseClick(page->applyPropertiesButton(), Qt::LeftButton);
    QCOMPARE(sheet.page(7)->baudGroup()->checkedId(), 115200);
    QCOMPARE(sheet.page(7)->timerField(0)->text(), QStringLiteral("30000"));
}

void ComPortWindowTest::zetaOptionWindow() {
    MemoryPorts memory;
    res::ScriptedPrompt prompt;
    std::vector<std::optional<PortRecord>> collected;
    ComPortSheet sheet(
        StateFor(Layout::Zeta, 4, memory, true),
        [&](const ComSheetState& s) { return commands::ComSheetOkRule(s, prompt, collected); },
        prompt);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    ExpectFits(sheet);
    Shoot(sheet, "zeta-page");
    auto* page = sheet.page(0);
    // Zeta pages have no inline TCP server form, but they do have an ethernet port field.
    QVERIFY(page->modeForm(kTcpServer) == nullptr);
    QVERIFY(page->ethernetField() != nullptr);
    // The 5 set here doesn't survive: after the two-LAN UDP window, the collected record holds
    // ethernetPort 2.
    page->ethernetField()->setValue(5);

    // UDP on a two-LAN page: the form opens in its window; a range across networks is refused.
    QTest::mouseClick(page->linkModeGroup()->button(kUdp), Qt::LeftButton);
    int opened = 0;
    // exec replaces the modal run, and the lambda fills the window as a user would, returning its
    // result. QCOMPARE and QVERIFY return from the enclosing function on failure, so they sit in
    // inner void lambdas while this lambda returns int.
    sheet.exec = [&](QDialog& dialog) {
        ++opened;
        dialog.show();
        [&] { ExpectFits(dialog); }();
        Shoot(dialog, "zeta-udp-two-lans");
        auto lines = dialog.findChildren<QLineEdit*>();
        // A from-IP and a to-IP whose first three values differ, 10.77.0 and 10.77.1, make the
        // first accept fail with a prompt and leave the dialog Rejected.
        lines[0]->setText("10.77.0.10");
        lines[1]->setText("10.77.1.20");
        dialog.accept();
        [&] { QCOMPARE(dialog.result(), int(QDialog::Rejected)); }();
        // With the first three values matching and the second LAN filled in, the second accept
        // passes; the indexes follow the window's findChildren order.
        lines[1]->setText("10.77.0.20");
        lines[2]->setText("5000");
        lines[4]->setText("10.77.0.30");
        lines[5]->setText("10.77.0.40");
        lines[6]->setText("5001");
        dialog.accept();
        return dialog.result();
    };
    // The option button opens the window through exec, exactly once.
    QTest::mouseClick(page->optionButton(), Qt::LeftButton);
    QCOMPARE(opened, 1);
    QCOMPARE(prompt.Texts().at(0),
             std::string("The 1-st 3 values of the to-IP and from-IP must be the same."));
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(collected[0]);
    QCOMPARE(int(ModeCode(collected[0]->linkMode)), int(kUdpTwoLans));
    QCOMPARE(int(collected[0]->ethernetPort), 2);
    // QCOMPARE returns on a mismatch, so std::get runs only when the mode code above matched the
    // two-LAN variant.
    const auto& lans = std::get<UdpTwoLansMode>(collected[0]->linkMode).lans;
    QCOMPARE(int(lans[1].destinationPort), 5001);
}

void ComPortWindowTest::advancedDelimiterWindow() {
    MemoryPorts memory;
    ComSheetState start = StateFor(Layout::Qs, 1, memory);
    // The record changes come after StateFor, yet the sheet sees them, because the reader copies
    // from memory only when a page is read.
    memory.ports[1].newDelimiter = 1;
    // Serial-to-network delimiter with the timer and characters masks on, an auto timer of 20, and
    // the character 0x0D.
    memory.ports[1].sn = {
        kMaskTimer | kMaskChars, static_cast<std::uint16_t>(kTimerAuto | 20), 1, {0x0D, 0}, 0, 0};
    res::ScriptedPrompt prompt;
    std::vector<std::optional<PortRecord>> collected;
    ComPortSheet sheet(
        start,
        [&](const ComSheetState& s) { return commands::ComSheetOkRule(s, prompt, collected); },
        prompt);
    sheet.show();
    auto* page = sheet.page(0);
    QVERIFY(page->advancedButton()->isEnabled());
    // With the new delimiter block in use, the page's own timer field is disabled and the Advanced
    // button handles these settings.
    QVERIFY(!page->timerField(0)->isEnabled());
    sheet.exec = [&](QDialog& dialog) {
        auto& advanced = static_cast<ui::AdvancedDelimiterDialog&>(dialog);
        dialog.show();
        [&] {
            ExpectFits(dialog);
            QVERIFY(advanced.serialToNetwork().autoTimer->isChecked());
            QCOMPARE(advanced.serialToNetwork().charactersText->text(), QStringLiteral("0x0d"));
        }();
        Shoot(dialog, "advanced-delimiter");
        // Only the network-to-serial max-bytes limit changes, to 512, so the serial-to-network
        // side must come back exactly as it was read.
        advanced.networkToSerial().maxBytes->setChecked(true);
        advanced.networkToSerial().maxBytesValue->setText("512");
        dialog.accept();
        return dialog.result();
    };
    QTest::mouseClick(page->advancedButton(), Qt::LeftButton);
    sheet.accept();
    QVERIFY(collected[0]);
    QCOMPARE(int(collected[0]->ns.mask), 0x80 | kMaskMaxBytes);
    QCOMPARE(int(collected[0]->ns.maxBytes), 512);
    // sn.timer still carries the auto flag and 20, which shows the window writes back the parts it
    // didn't change.
    QCOMPARE(int(collected[0]->sn.timer), kTimerAuto | 20);
}

// --- Against the simulator --------------------------------------------------------------------

void ComPortWindowTest::labPlainAndQsSheets() {
    // Runs only when the lab script sets PORTELLE_LAB_SHEET to exactly "1"; any other value skips
    // the case.
    if (qgetenv("PORTELLE_LAB_SHEET") != "1") {
        QSKIP("runs in the lab (tests/lab/com_port_sheet.sh)");
    }
    // Settings go to a temp folder of their own, which is removed at the end.
    const auto dir = std::filesystem::temp_directory_path() / "comport-sheet-test";
    std::filesystem::create_directories(dir);
    platform::SettingsStore store(dir / "settings.ini");
    res::ScriptedPrompt prompt;
    NoQueue queue;
    platform::ManualTickClock clock;
    inventory::EngineSettings settings;
    settings.pcAddress = platform::MakeIpv4(10, 77, 0, 250);
    settings.bindAddress = settings.pcAddress;
    settings.endpoint.localPort = 0;
    commands::Fleet fleet(store, prompt, queue, clock, settings);
    fleet.StartDiscovery(false, false);
    ModelTable models;
    // PORTELLE_MODELS must name a model table that loads; the command and CategoryOf use it to
    // tell device categories.
    QVERIFY(models.Load(qEnvironmentVariable("PORTELLE_MODELS").toStdString()));

    struct Case {
        const char* model;
        int last;
        std::size_t writes; // the pages never shown are read at OK and not written back
        std::uint8_t category;
        std::function<void(ComPortSheet&)> edit;
        std::function<void(int port, const PortRecord&)> check;
    };
    // SD1104 at .21 has four ports: COM1 and COM4 are shown and edited, giving two writes. QS7616
    // at .22 has all sixteen pages written through Apply to all.
    const Case cases[] = {
        {"SD1104", 21, 2, 1,
         [](ComPortSheet& sheet) {
             // COM1: 115200, RS422, a two-character delimiter; COM4: UDP.
             auto* page = sheet.page(0);
             QTest::mouseClick(page->baudGroup()->button(115200), Qt::LeftButton);
             QTest::mouseClick(page->interfaceGroup()->button(kRs422), Qt::LeftButton);
             QTest::mouseClick(page->charactersChoice(0), Qt::LeftButton);
             Retype(page->charactersField(0), "0x0d0a");
             Retype(page->aliasField(), "belt");
             // Showing COM4 reads it, so it is written back; COM2 and COM3 are never shown.
             sheet.tabs()->setCurrentIndex(3);
             auto* four = sheet.page(3);
             QTest::mouseClick(four->linkModeGroup()->button(kUdp), Qt::LeftButton);
             auto* udp = four->modeForm(kUdp);
             Retype(FormLine(udp, 0), "4100");
             Retype(FormLine(udp, 1), "10.77.0.250");
             Retype(FormLine(udp, 2), "5000");
         },
         [](int port, const PortRecord& r) {
             if (port == 1) {
                 QCOMPARE(r.baudRate, 115200u);
                 QCOMPARE(int(r.interfaceType), int(kRs422));
                 QCOMPARE(int(r.snDelimiterValue), 0x0D0A);
                 QCOMPARE(r.Alias(), std::string_view("belt"));
             }
             if (port == 4) {
                 QCOMPARE(int(ModeCode(r.linkMode)), int(kUdp));
                 QCOMPARE(int(LocalPortOf(r.linkMode)), 4100);
             }
         }},
        {"QS7616", 22, 16, 3,
         [](ComPortSheet& sheet) {
             auto* page = sheet.page(0);
             QTest::mouseClick(page->linkModeGroup()->button(kTcpServer), Qt::LeftButton);
             Retype(FormLine(page->modeForm(kTcpServer), 0), "4101");
             // Apply to all numbers the ports upward from 4101, so COM n expects 4100 + n.
             QTest::mouseClick(page->applyLinkModeButton(), Qt::LeftButton);
             QTest::mouseClick(page->baudGroup()->button(57600), Qt::LeftButton);
             QTest::mouseClick(page->applyPropertiesButton(), Qt::LeftButton);
         },
         [](int port, const PortRecord& r) {
             QCOMPARE(r.baudRate, 57600u);
             QCOMPARE(int(LocalPortOf(r.linkMode)), 4100 + port);
         }},
    };
    for (const Case& c : cases) {
        // Builds a logged-in device whose MAC ends in its address's last value, then lists it in
        // the fleet table and the presenter.
        inventory::DeviceRecord device{};
        platform::SetFieldText(device.modelName, c.model);
        device.ipAddress = platform::MakeIpv4(10, 77, 16, static_cast<std::uint8_t>(c.last));
        device.macAddress = {0x02, 0, 0, 0, 0x02, static_cast<std::uint8_t>(c.last)};
        device.modelCategory = c.category;
        device.loggedIn = 1;
        platform::SetFieldText(device.userName, "admin");
        fleet.table().AddOrRefresh(device);
        fleet.presenter().Refill();
        // Scans presenter rows until one carries the device's ip, which relies on Refill having
        // listed the device.
        const int row = [&] {
            for (int r = 0;; ++r) {
                if (fleet.presenter().RecordAt(r)->ipAddress == device.ipAddress) {
                    return r;
                }
            }
        }();
        // The command acts on the selection, which is here just this row, also focused.
        fleet.selection().selected = {row};
        fleet.selection().focused = row;

        ScriptedSheet sheet(prompt, c.edit);
        commands::ComPortOptions options;
        options.models = &models;
        RecordingListener listener;
        options.listener = &listener;
        commands::ComPortReport report;
        // ComPort runs the sheet through ScriptedSheet, writes the ports that were read, and
        // reports each write to the listener and to report.
        const auto result = commands::ComPort(fleet, prompt, sheet, options, &report);
        QVERIFY(result);
        QCOMPARE(int(*result), int(commands::Completion::Done));
        QVERIFY2(!report.failed, c.model);
        QCOMPARE(prompt.Texts().back(),
                 std::string("Set COMs' properties to devices successfully!"));
        QCOMPARE(report.writes.size(), c.writes);
        // The listener sees "begin", one line per write, then "end".
        QCOMPARE(listener.calls.size(), qsizetype(c.writes + 2));
        QCOMPARE(listener.calls.front(), QStringLiteral("begin"));
        QCOMPARE(listener.calls.back(), QStringLiteral("end"));
        // calls[2] is the second write after "begin": COM2 on 4102 for the QS device, and COM4 on
        // 4100 for the SD1104.
        if (c.writes == 16) {
            QCOMPARE(listener.calls.at(2), QStringLiteral("10.77.16.22 COM2 4102 1 0 1"));
        } else {
            QCOMPARE(listener.calls.at(2), QStringLiteral("10.77.16.21 COM4 4100 2 0 1"));
        }
        // Both cases expect the writes to end in exactly one entry in report.restarted.
        QCOMPARE(report.restarted.size(), std::size_t{1});

        // What the device holds now equals what the pages showed.
        const Category category = CategoryOf(device, models);
        for (int k = 0; k < sheet.shown.sheet.size(); ++k) {
            const PortPage& page = sheet.shown.sheet.page(k);
            if (!page.record) {
                continue;
            }
            // Pages never shown have no record and were skipped above. The shown record is rebuilt
            // from the page values by CollectPage, as OK did, then compared with a fresh read from
            // the device.
            PortRecord shown = *page.record;
            QVERIFY(CollectPage(page.values, sheet.shown.sheet.setup(), shown).Accepted());
            const auto held = ReadPortSettings(device, page.port, category, prompt);
            QVERIFY(held);
            c.check(page.port, *held);
            QCOMPARE(held->baudRate, shown.baudRate);
            QCOMPARE(held->interfaceType, shown.interfaceType);
            QCOMPARE(held->flowControl, shown.flowControl);
            QCOMPARE(held->snDelimiterType, shown.snDelimiterType);
            QCOMPARE(held->snDelimiterValue, shown.snDelimiterValue);
            QCOMPARE(held->Alias(), shown.Alias());
            QCOMPARE(int(ModeCode(held->linkMode)), int(ModeCode(shown.linkMode)));
            QCOMPARE(LocalPortOf(held->linkMode), LocalPortOf(shown.linkMode));
        }
    }
    // Discovery stops before the settings folder is removed.
    fleet.StopDiscovery();
    std::filesystem::remove_all(dir);
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every slot of the class.
QTEST_MAIN(ComPortWindowTest)
#include "ComPortWindowTest.moc"
