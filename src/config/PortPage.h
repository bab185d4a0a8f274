#pragma once
// The port pages without widgets: what each page's controls hold, how a record is shown in them
// and collected from them, the rules that run while a field is edited, the mode forms and their
// checks, the advanced delimiter form, and the sheet of pages with its local-port conflict check
// and its two "Apply to all serial ports" actions. The Qt pages and forms are views over these.

#include "config/ModelTable.h"
#include "config/PortRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// --- Value lists ------------------------------------------------------------------------------

std::span<const std::uint32_t> BaudRatesOf(Layout layout);
std::span<const std::uint8_t> DataBitsOf(Layout layout);

// --- Rules while editing ----------------------------------------------------------------------

inline constexpr int kTimerMax = 30000;
inline constexpr int kCharactersMaxLength = 6;

// The smallest timer a page accepts: 10 on QS pages, 0 otherwise.
int TimerMinimum(Layout layout);
// A timer field left with `value`: held within the minimum and 30000.
int ClampTimer(long long value, Layout layout);

// A Characters field after a change: at most six characters in the form "0x" and hexadecimal
// digits (a first character other than '0' becomes '0', a second other than 'x' or 'X' becomes
// 'x', any later one that is not a hexadecimal digit becomes '0').
struct FixedText {
    std::string text;
    bool changed = false;
};
FixedText FixCharactersText(std::string_view text);

// The alias field keeps six characters.
std::string CutAlias(std::string_view text);

// Whether the hardware flow control can be chosen with this interface type (RS232 only), and the
// flow control that a change of the interface type leaves (Hardware becomes None).
bool HardwareFlowAllowed(std::uint8_t interfaceType);
std::uint8_t FlowControlFor(std::uint8_t interfaceType, std::uint8_t flowControl);

// Whether a ZETA page offers the two-LAN UDP form in place of the plain one: models holding
// "QS7616", and three ZETA models whose AP information names a version of at least 1.42.
bool OffersTwoLans(std::string_view model, std::string_view apInfo);

// --- Mode forms -------------------------------------------------------------------------------

// What a form check found: the text to show (0 when accepted), the field that takes the focus
// and, on the QS UDP form, the group that stays selected.
struct FormVerdict {
    int textId = 0;
    int field = -1;
    int group = -1;
    bool Accepted() const { return textId == 0; }
};

// Ports are held as typed, so a value out of range can be told.
struct TcpServerForm {
    long long localPort = 0;
    bool filter = false;
    platform::Ipv4 filterAddress = 0;
    bool virtualCom = false;
    int connectionLimit = 1; // QS form: 1..4
    static constexpr int kLocalPortField = 0;
    static constexpr int kFilterAddressField = 1;
};

struct TcpClientForm {
    platform::Ipv4 destination = 0;
    long long destinationPort = 0;
    bool second = false; // QS form
    platform::Ipv4 secondAddress = 0;
    long long secondPort = 0;
    bool virtualCom = false;
    static constexpr int kDestinationField = 0;
    static constexpr int kPortField = 1;
    static constexpr int kSecondAddressField = 2;
    static constexpr int kSecondPortField = 3;
};

struct UdpForm {
    long long localPort = 0;
    platform::Ipv4 destination = 0;
    long long destinationPort = 0;
    static constexpr int kLocalPortField = 0;
    static constexpr int kDestinationField = 1;
    static constexpr int kPortField = 2;
};

struct UdpGroupForm {
    bool enabled = false;
    long long port = 0;
    platform::Ipv4 from = 0;
    platform::Ipv4 to = 0;
};

struct UdpQsForm {
    long long localPort = 0;
    std::vector<UdpGroupForm> groups; // the model's group count
    int selected = 0;                 // the group the list shows
    static constexpr int kLocalPortField = 0;
    static constexpr int kGroupPortField = 1;
    static constexpr int kGroupFromField = 2;
    static constexpr int kGroupToField = 3;
};

struct LanForm {
    platform::Ipv4 from = 0;
    platform::Ipv4 to = 0;
    long long destinationPort = 0;
    long long localPort = 0;
};

struct TwoLansForm {
    std::array<LanForm, 2> lans{};
    // Fields of LAN k are k * 10 + these.
    static constexpr int kFromField = 0;
    static constexpr int kToField = 1;
    static constexpr int kPortField = 2;
};

FormVerdict CheckTcpServer(const TcpServerForm& form, bool qs);
FormVerdict CheckTcpClient(const TcpClientForm& form, bool qs);
FormVerdict CheckUdp(const UdpForm& form);
// One enabled group of the QS UDP form (a disabled one passes).
FormVerdict CheckUdpGroup(const UdpGroupForm& group);
// The local port, then every enabled group.
FormVerdict CheckUdpQs(const UdpQsForm& form);
FormVerdict CheckTwoLans(const TwoLansForm& form);
// Unticking group `index`: refused for the first group (the verdict names the message).
FormVerdict CheckGroupDisable(int index);

// --- Advanced delimiter form -------------------------------------------------------------------

struct DelimiterDirectionForm {
    bool timer = false;
    bool autoTimer = false; // serial to network only
    long long timerValue = 0;
    bool characters = false;
    std::string charactersText;
    bool maxBytes = false;
    long long maxBytesValue = 0;
};

struct AdvancedDelimiterForm {
    DelimiterDirectionForm serialToNetwork;
    DelimiterDirectionForm networkToSerial;
};

inline constexpr int kMaxBytesLimit = 1452;

AdvancedDelimiterForm AdvancedDelimiterFormOf(const PortRecord& record);
// OK of the form: both directions of the new delimiter form are rebuilt from it.
void ApplyAdvancedDelimiter(const AdvancedDelimiterForm& form, PortRecord& record);

// --- A page -----------------------------------------------------------------------------------

// What the controls of a page hold. Codes are the record's; a code no radio button has leaves the
// group without a selection and is collected unchanged.
struct DelimiterControls {
    bool enabled = true; // the QS "Enable" box
    enum class Choice { None, Timer, Characters };
    Choice choice = Choice::None;
    std::string timerText;
    std::string charactersText;
};

struct PortPageValues {
    std::uint8_t linkMode = 0; // the radio: 1..3, 0 none
    TcpServerForm server;
    TcpClientForm client;
    UdpForm udp;
    UdpQsForm udpQs;
    TwoLansForm lans;
    std::uint8_t interfaceType = 0;
    std::uint32_t baudRate = 0;
    std::uint8_t dataBits = 0;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 0;
    std::array<DelimiterControls, 2> delimiters{}; // plain and ZETA pages use the first
    std::uint8_t flowControl = 0;
    std::uint8_t keepSerialBuffer = 0;
    std::string alias;
    int ethernetPort = 1;
};

// How the pages of one device look.
struct PageSetup {
    Layout layout = Layout::Plain;
    int udpGroups = kPageUdpGroups;
    bool twoLans = false;          // ZETA pages with the two-LAN form
    bool applyToAllLocked = false; // the device's port option is 1
};

// The values that show `record`; `copies` holds the record's copies for the other link modes
// (index mode - 1), whose forms take their values from them.
PortPageValues ValuesOf(const PortRecord& record, const std::array<PortRecord, 3>& copies,
                        const PageSetup& setup);

// Collects the controls into `record` in the page's order: link mode and its form (a refused form
// stops here with its verdict), port type, baud rate, data bits, stop bits, parity, delimiters
// (unless the record uses the new form), flow control, keep serial buffer, alias, Ethernet port.
FormVerdict CollectPage(const PortPageValues& values, const PageSetup& setup, PortRecord& record);

// The local port a page's form of `mode` (1 TCP server, 3 UDP) holds; nothing for other modes.
std::optional<long long> FormLocalPort(const PortPageValues& values, const PageSetup& setup,
                                       std::uint8_t mode);

// A local port moved by `delta` and wrapped into 1..65535.
std::uint16_t ShiftLocalPort(std::uint16_t port, int delta);

// The port properties (interfaceType through aliasName: all but the link mode) of `from`.
void CopyPortProperties(const PortRecord& from, PortRecord& to);
// The link-mode part of `from` (port `fromPort`) onto `to` (port `toPort`): the local port of a
// TCP server or UDP mode moves by the port distance, TCP modes take the virtual COM choice too.
void CopyLinkMode(const PortRecord& from, int fromPort, PortRecord& to, int toPort);

// --- The sheet ---------------------------------------------------------------------------------

// How pages read their port: the whole port, and on QS pages another link mode's settings
// (query 5, 6 or 7) into a copy.
struct PortReader {
    std::function<std::optional<PortRecord>(int port)> read;
    std::function<bool(std::uint8_t query, PortRecord& target)> readMode;
};

struct PortPage {
    int port = 1;
    bool shown = false;
    std::optional<PortRecord> record;
    std::array<PortRecord, 3> copies{}; // per link mode 1..3
    PortPageValues values;
};

class PortSheet {
public:
    PortSheet() = default;
    PortSheet(const PageSetup& setup, int portCount, PortReader reader);

    const PageSetup& setup() const { return setup_; }
    int size() const { return static_cast<int>(pages_.size()); }
    PortPage& page(int index) { return pages_.at(static_cast<std::size_t>(index)); }
    const PortPage& page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }

    // A page shown the first time reads its port (as Refresh does).
    void Show(int index);
    // Reads the page's port again (QS: the other link modes too); false when the read failed and
    // the page has no record.
    bool Refresh(int index);
    // Puts a record into a page and shows it.
    void SetRecord(int index, const PortRecord& record);

    // Whether the "Apply to all serial ports" buttons are enabled on a page (QS pages with a
    // record, unless the device's port option locks them). The actions themselves run on any
    // page with a record of an unlocked device (portelle-cli --all-ports uses them on every
    // layout).
    bool ApplyToAllEnabled(int index) const;

    // The first other page whose link mode is `mode` and whose form holds `localPort`: its port
    // number.
    std::optional<int> LocalPortConflict(int index, std::uint8_t mode, long long localPort) const;

    // Collects a page into its record (nothing for a page without one).
    FormVerdict Collect(int index);
    // The two "Apply to all serial ports" actions: collect this page, then copy its port
    // properties or its link mode into every other page (a page without a record reads it
    // first) and show them again. A refused form stops with its verdict.
    FormVerdict ApplyPropertiesToAll(int index);
    FormVerdict ApplyLinkModeToAll(int index);

private:
    void ReadOtherModes(PortPage& page);
    void ShowRecord(PortPage& page);
    // Shows a page's record again, its other link modes' copies kept.
    void Redisplay(PortPage& page);

    PageSetup setup_;
    PortReader reader_;
    std::vector<PortPage> pages_;
};

} // namespace config
