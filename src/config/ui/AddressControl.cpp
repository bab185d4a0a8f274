/*
 * Creates dotted-address line edits and reads their text back as an Ipv4.
 */
#include "config/ui/AddressControl.h"

#include "inventory/ui/BroadcastSearchDialog.h"

#include <QLineEdit>
#include <QStringList>

namespace config::ui {

QLineEdit* AddressField(QWidget* parent, platform::Ipv4 value) {
    auto* field = new QLineEdit(parent);
    inventory::ui::MakeAddressField(field);
    field->setText(QString::fromStdString(platform::FormatIpv4(value)));
    return field;
}

platform::Ipv4 AddressOf(const QLineEdit* field) {
    const QStringList parts = field->text().split(QLatin1Char('.'));
    std::uint8_t octets[4] = {};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        octets[i] = ok && value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : 0;
    }
    return platform::MakeIpv4(octets[0], octets[1], octets[2], octets[3]);
}

} // namespace config::ui
