#pragma once
// "Advanced Delimiter Settings": both directions of the new delimiter form of a QS port.

#include "config/PortPage.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace config::ui {

class AdvancedDelimiterDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AdvancedDelimiterDialog(const AdvancedDelimiterForm& start, QWidget* parent = nullptr);
    AdvancedDelimiterForm form() const;

    struct Direction {
        QCheckBox* timer = nullptr;
        QRadioButton* autoTimer = nullptr; // serial to network only
        QRadioButton* manualTimer = nullptr;
        QLineEdit* timerValue = nullptr;
        QCheckBox* maxBytes = nullptr;
        QLineEdit* maxBytesValue = nullptr;
        QCheckBox* characters = nullptr;
        QLineEdit* charactersText = nullptr;
    };
    const Direction& serialToNetwork() const { return directions_[0]; }
    const Direction& networkToSerial() const { return directions_[1]; }

private:
    Direction directions_[2];
};

} // namespace config::ui
