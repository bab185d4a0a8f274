#include "inventory/ui/UiText.h"

#include "resources/StringTable.h"

#include <QCoreApplication>

#include <string>

namespace inventory::ui {

QString T(std::string_view text) {
    const std::string source(text);
    return QCoreApplication::translate("Portelle", source.c_str());
}

QString T(int stringId) {
    return T(res::Text(stringId));
}

QString PromptOf(int stringId) {
    return T(stringId).section(QLatin1Char('\n'), 0, 0);
}

QString ToolTipOf(int stringId) {
    const QString text = T(stringId);
    return text.contains(QLatin1Char('\n')) ? text.section(QLatin1Char('\n'), 1) : QString();
}

} // namespace inventory::ui
