#pragma once
// The catalogue of the utility's user-visible texts, by string id. Texts stand exactly as the
// devices, users and scripts know them (odd spacing and spelling included): never "fix" one.

#include <string_view>

namespace res {

enum StringId : int {
    kAppTitle = 128,
    kFrameFontFace = 163,
    kLegendDupIp = 210,
    kLegendDupMac = 211,
    kLegendLoggedIn = 212,
    kLegendLocating = 213,
    kMarkDupIp = 219,
    kMarkDupMac = 220,
    kMarkLoggedIn = 221,
    kMarkLocating = 222,
    kStatusTotal = 225,
    kLegendDhcp = 235,
    kVcomHideCaption = 244,
    kVcomShowCaption = 245,
    kColumnNo = 499,
    kColumnCaution = 500,
    kColumnModel = 501,
    kColumnIpAddress = 502,
    kColumnMacAddress = 503,
    kColumnHostName = 504,
    kColumnKernel = 505,
    kColumnApInformation = 506,
    kMarkDhcp = 508,
    kPromptBroadcastSearch = 32771,
    kPromptSearchByIp = 32772,
    kPromptSearchByMac = 32773,
    kPromptSortModel = 32789,
    kPromptSortIp = 32790,
    kPromptSortMac = 32791,
    kPromptSortStatus = 32792,
    kPromptSortKernel = 32793,
    kPromptSortAp = 32794,
    kPromptRescan = 32796,
    kPromptOptions = 32798,
    kFrameTitle = 57344,
    kReady = 57345,
    kPromptAbout = 57664,
    kPromptExit = 57665,
    kAlreadyRunning = 61001,
    kRemindTitle = 61002,
    kResetAckFrom = 61003,
    kTipIpCollide = 61004,
    kTipLogin = 61005,
    kTipYes = 61006,
    kTipNo = 61007,
    kSettingsNotSaved = 62001,
};

// The text of a string id; empty for an id the catalogue does not hold.
std::string_view Text(int id);

} // namespace res
