#pragma once
// The four-octet address fields of the device dialogs.

#include "platform/Address.h"

class QLineEdit;
class QWidget;

namespace config::ui {

// A field for a dotted address (digits and dots), showing `value`.
QLineEdit* AddressField(QWidget* parent, platform::Ipv4 value);
// The four octets as typed; a missing or unreadable octet reads as 0, as in an address control.
platform::Ipv4 AddressOf(const QLineEdit* field);

} // namespace config::ui
