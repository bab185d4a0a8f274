#pragma once
// The COM port sheet: one tab per serial port, each a ComPortPage in the layout of the device's
// category, and "Apply for all selected devices with the same model" below the tabs. The pages
// are views over the core's PortSheet: they read their port when first shown, show its values,
// apply the editing rules, and store what the user set back into the sheet's values. OK runs the
// command's rule, which collects every page.

#include "commands/ComPortCommand.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace config::ui {

class ComPortSheet;
class ModeForm;

class ComPortPage final : public QWidget {
    Q_OBJECT
public:
    ComPortPage(ComPortSheet& sheet, int index, QWidget* parent = nullptr);

    // Shows the page's values from the sheet; stores the controls into `values`.
    void Load();
    void Store(PortPageValues& values) const;
    // Focuses the field a refused check named.
    void FocusField(const FormVerdict& verdict);

    QButtonGroup* linkModeGroup() const { return linkMode_; }
    QButtonGroup* interfaceGroup() const { return interface_; }
    QButtonGroup* baudGroup() const { return baud_; }
    QButtonGroup* dataBitsGroup() const { return dataBits_; }
    QButtonGroup* stopBitsGroup() const { return stopBits_; }
    QButtonGroup* parityGroup() const { return parity_; }
    QButtonGroup* flowGroup() const { return flow_; }
    QButtonGroup* keepBufferGroup() const { return keep_; } // null on QS pages
    QLineEdit* timerField(int group) const { return delimiters_[group].timerText; }
    QLineEdit* charactersField(int group) const { return delimiters_[group].charactersText; }
    QRadioButton* timerChoice(int group) const { return delimiters_[group].timer; }
    QRadioButton* charactersChoice(int group) const { return delimiters_[group].characters; }
    QCheckBox* delimiterEnable(int group) const { return delimiters_[group].enable; }
    QLineEdit* aliasField() const { return alias_; }
    QSpinBox* ethernetField() const { return ethernet_; }
    ModeForm* modeForm(std::uint8_t mode) const { return forms_[mode - 1]; } // null on ZETA
    QPushButton* optionButton() const { return option_; }
    QPushButton* applyPropertiesButton() const { return applyProperties_; }
    QPushButton* applyLinkModeButton() const { return applyLinkMode_; }
    QPushButton* advancedButton() const { return advanced_; }
    QPushButton* refreshButton() const { return refresh_; }

    void Refresh();
    void OpenModeOption();
    void OpenAdvancedDelimiter();
    void ApplyToAll(bool linkMode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct DelimiterRow {
        QCheckBox* enable = nullptr;
        QRadioButton* timer = nullptr;
        QLineEdit* timerText = nullptr;
        QRadioButton* characters = nullptr;
        QLineEdit* charactersText = nullptr;
        QButtonGroup* choice = nullptr;
    };

    PortPage& model() const;
    QWidget* BuildLinkMode();
    QWidget* BuildDelimiter(int group, int caption);
    void LinkModeChosen(int mode);
    void InterfaceChosen(int type);
    void LocalPortEdited(QLineEdit* field);
    void UpdateEnabled();

    ComPortSheet& sheet_;
    int index_;
    const PageSetup setup_;
    QWidget* content_ = nullptr;
    QButtonGroup* linkMode_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::array<ModeForm*, 3> forms_{};
    QButtonGroup* interface_ = nullptr;
    QButtonGroup* baud_ = nullptr;
    QButtonGroup* dataBits_ = nullptr;
    QButtonGroup* stopBits_ = nullptr;
    QButtonGroup* parity_ = nullptr;
    QButtonGroup* flow_ = nullptr;
    QButtonGroup* keep_ = nullptr;
    std::array<DelimiterRow, 2> delimiters_{};
    QLineEdit* alias_ = nullptr;
    QSpinBox* ethernet_ = nullptr;
    QPushButton* option_ = nullptr;
    QPushButton* applyProperties_ = nullptr;
    QPushButton* applyLinkMode_ = nullptr;
    QPushButton* advanced_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

class ComPortSheet final : public QDialog {
    Q_OBJECT
public:
    using State = commands::ComSheetState;
    ComPortSheet(const State& start, commands::Form<State>::OkRule ok, res::UserPrompt& prompt,
                 QWidget* parent = nullptr);

    State state() const;
    void accept() override;

    QTabWidget* tabs() const { return tabs_; }
    ComPortPage* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    QCheckBox* sameModelBox() const { return sameModel_; }

    // The core sheet, with every page's controls stored into it first.
    PortSheet& Synced();
    PortSheet& model() { return state_.sheet; }
    void ReloadAll();
    res::UserPrompt& prompt() { return prompt_; }
    // How the page's own windows (mode form, advanced delimiters) are run; tests replace it.
    std::function<int(QDialog&)> exec;

private:
    commands::Form<State>::OkRule rule_;
    res::UserPrompt& prompt_;
    State state_;
    QTabWidget* tabs_;
    QCheckBox* sameModel_;
    std::vector<ComPortPage*> pages_;
};

} // namespace config::ui
