#pragma once
// The link-mode forms of a port page: TCP server, TCP client and UDP, each in its plain and its
// QS form, and the UDP form with two LAN ranges. Each form shows and stores the part of the
// page's values that is its own; the checks are the core's. On ZETA pages a form opens in
// ModeFormDialog from the page's "Option..." button.

#include "config/PortPage.h"
#include "resources/UserPrompt.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace config::ui {

class ModeForm : public QWidget {
    Q_OBJECT
public:
    explicit ModeForm(QWidget* parent) : QWidget(parent) {}
    virtual void Load(const PortPageValues& values) = 0;
    virtual void Store(PortPageValues& values) const = 0;
    virtual FormVerdict Check() const = 0;
    // Focuses and selects a field the check named.
    virtual void FocusField(const FormVerdict& verdict) = 0;
    // The link mode the form edits (1..3).
    virtual std::uint8_t Mode() const = 0;

signals:
    // The local-port text changed (TCP server and UDP forms).
    void localPortEdited(QLineEdit* field);
};

// The form of `mode` for a page of this setup.
ModeForm* MakeModeForm(std::uint8_t mode, const PageSetup& setup, res::UserPrompt& prompt,
                       QWidget* parent);

// A field for a port number as typed (digits only).
QLineEdit* PortField(QWidget* parent);
long long PortOf(const QLineEdit* field);

// The window of a ZETA page's mode form: OK runs the form's check.
class ModeFormDialog final : public QDialog {
    Q_OBJECT
public:
    ModeFormDialog(ModeForm* form, res::UserPrompt& prompt, QWidget* parent = nullptr);
    ModeForm* form() const { return form_; }
    void accept() override;

private:
    ModeForm* form_;
    res::UserPrompt& prompt_;
};

} // namespace config::ui
