/*
 * Constants only. Texts with an id are Text pairs, menu entries are MenuItem triples of command
 * id, label and status-bar text, and the rest are plain views. Several are printf formats whose
 * conversions must match what callers pass: kTextSwitch takes an int, two strings, four octets and
 * two ints. A '&' in a label marks the following letter as its mnemonic.
 */
#pragma once
// Every text netloom shows or writes, with its resource id where it has one. Texts are used exactly
// as they stand (spacing, punctuation and spelling included): users and scripts know them.

#include <string_view>

namespace topology::text {

// Pairs a text with its id so callers can look up either one.
struct Text {
    int id; // string resource, command or dialog id; 0 for texts without one
    std::string_view text;
};

// Window and About box.
inline constexpr Text kAppTitle{128, "Netloom V1.31"};
inline constexpr Text kAboutTitle{100, "About Netloom"};
inline constexpr Text kAboutVersion{0, "Netloom Version 1.31"};
// The OK button text, with id 1.
inline constexpr Text kOk{1, "OK"};

// Messages.
inline constexpr Text kAlreadyExecuted{57347, "Trellis is already executed!"};
// A printf format taking one int error code; it ends in a newline.
inline constexpr Text kSocketLayerFailed{57348, "WSAStartup failed with error %d\n"};
inline constexpr Text kUnableToSend{57351,
                                    "Unable to send packets! Please check the LAN connection!"};
inline constexpr Text kNoRing{57352, "Can't find a Ring!"};
inline constexpr Text kNoRoot{57353, "Can't find a root switch in the LAN!"};
// %d is filled with the ring's depth by RingCheckResult::Message.
inline constexpr Text kRingFound{57354, "Ring Found! There are %d switches in a ring loop."};
// The limit of 150 appears in this text only.
inline constexpr Text kTooManySwitches{57355,
                                       "This utility can afford 150 switches at most! The number "
                                       "of switches found is more than 150 now!"};
// Reaches the user through IndexStack's message hook when a push finds the stack full.
inline constexpr Text kStackOverflow{0, "Stack overflow error - Possible Data Loss !"};
// Sent through the same hook when a pop finds the stack empty.
inline constexpr Text kStackEmpty{0, "Stack is empty! It can't pop...!"};
// A chosen export file could not be written (%1: the file).
inline constexpr Text kWriteFailed{0, "Could not write %1."};

// Menus: item text, command id and status-bar text.
struct MenuItem {
    // Command id dispatched when the item is chosen.
    int command;
    std::string_view text;
    // Status-bar text shown for the item; kExit has an empty one.
    std::string_view status;
};
// Top-level menu titles, each with its '&' mnemonic.
inline constexpr std::string_view kMenuFile = "&File";
inline constexpr std::string_view kMenuAdvance = "&Advance";
inline constexpr std::string_view kMenuHelp = "&Help";
inline constexpr MenuItem kSaveJpeg{32773, "Save to &JPEG...\tCtrl+J",
                                    "Save the current figure into a JPEG file"};
inline constexpr MenuItem kSaveText{32777, "Save to Text File",
                                    "Save switch information to a text file"};
inline constexpr MenuItem kRefresh{32776, "Refresh", "Clear Screen and Refresh the Trellis"};
inline constexpr MenuItem kNetworkScan{32771, "Network Scan", "Rescan"};
inline constexpr MenuItem kShowInformation{32775, "Show &Information...\tCtrl+I",
                                           "Show Port information for all switches"};
inline constexpr MenuItem kExit{57665, "E&xit", ""};
inline constexpr MenuItem kRingCheck{32778, "RingCheck", "Check Switches to be Ring and Redraw"};
inline constexpr MenuItem kAbout{32774, "&About Netloom...", "Trellis description"};
// Command id only, with no menu text here.
inline constexpr int kAppAboutCommand = 57664;

// Drawing.
inline constexpr std::string_view kUnknownName = "Unknown";
// Four %d conversions, one per octet.
inline constexpr std::string_view kIpFormat = "%d.%d.%d.%d";
// Port number, then two strings.
inline constexpr std::string_view kPortListLine = " Port%d -- %s (%s)";
// An address in four octets, formatted the same way as kIpFormat.
inline constexpr std::string_view kWebPage = "http://%d.%d.%d.%d";
// The face name asked for when drawing labels.
inline constexpr std::string_view kLabelFontFace = "Antique Olive";

// Exports.
inline constexpr std::string_view kMapFolder = "MAP";
// Default export file names inside the folder that DefaultMapFolder gives.
inline constexpr std::string_view kTextFile = "switch.txt";
inline constexpr std::string_view kJpegFile = "switch.jpg";
// Description and pattern separated by '|', with the list ended by "||".
inline constexpr std::string_view kTextFilter = "Trellis Format (*.txt)|*.txt||";
inline constexpr std::string_view kJpegFilter = "Trellis Format (*.jpg)|*.jpg||";
// %d receives the table's switch count.
inline constexpr std::string_view kTextHeader = "Number of switches found = %d\n";
inline constexpr std::string_view kTextSwitch =
    "NO[%2d] SWITCH - NAME=%s, MAC=%s, IP=%d.%d.%d.%d, pos=(%d, %d)\n";
// Local port number, neighbour MAC, the neighbour's table index and its description text.
inline constexpr std::string_view kTextPort = "       Port[%2d] - connect to %s (NO[%2d]-%s)\n";

// Named objects and settings.
inline constexpr std::string_view kInstanceName = "TrellisExecuteOnce";
// Section and key under which a setting is stored.
inline constexpr std::string_view kSettingsSection = "NIC";
inline constexpr std::string_view kSettingsKey = "IP";

// Diagnostics (debug log only, never shown).
inline constexpr std::string_view kDiagSocketFailed = "Socket Failed";
// Debug-log texts; kDiagSetsockoptFailed takes one int.
inline constexpr std::string_view kDiagBindFailed = "Bind Failed";
inline constexpr std::string_view kDiagSetsockoptFailed = "Setsockopt Failed: %d";
inline constexpr std::string_view kDiagSendFailed = "Invalid broadcast address";
inline constexpr std::string_view kDiagShortSend = "Send Length NOT Match!";

} // namespace topology::text
