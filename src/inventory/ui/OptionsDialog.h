#pragma once
// "Options": the periodic search interval, the device tip, the adapter to bind to, and the
// terminal-server filter (kept hidden: it changes only through the settings store).

#include "inventory/Options.h"
#include "platform/Adapters.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace inventory::ui {

class OptionsDialog final : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(const Options& options, std::vector<platform::AdapterAddress> adapters,
                  QWidget* parent = nullptr);

    OptionsDialogResult result() const;
    const std::vector<platform::AdapterAddress>& adapters() const { return adapters_; }

    QCheckBox* searchEveryBox() const { return searchEvery_; }
    QLineEdit* intervalField() const { return interval_; }
    QCheckBox* showTipBox() const { return showTip_; }
    QComboBox* adapterList() const { return adapterList_; }
    QCheckBox* terminalServerBox() const { return terminalOnly_; }

private:
    std::vector<platform::AdapterAddress> adapters_;
    QCheckBox* searchEvery_;
    QLineEdit* interval_;
    QCheckBox* showTip_;
    QComboBox* adapterList_;
    QCheckBox* terminalOnly_;
};

} // namespace inventory::ui
