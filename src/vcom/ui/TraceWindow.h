#pragma once
// The redirector's trace window: the bytes through one port as they pass, one line per chunk
// (time, direction, count, hex).

#include "vcom/RedirectorProtocol.h"

#include <QWidget>

#include <filesystem>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSocketNotifier;

namespace vcom::ui {

class TraceWindow : public QWidget {
    Q_OBJECT
public:
    TraceWindow(std::filesystem::path socketPath, QWidget* parent = nullptr);

    QComboBox* ports() const { return ports_; }
    QPlainTextEdit* view() const { return view_; }

public slots:
    // Traces the port chosen in the list (none: stops).
    void follow();

private:
    void readRecords();
    void showFailure(const std::string& detail);

    std::filesystem::path socketPath_;
    std::optional<vcom::RedirectorConnection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    QComboBox* ports_;
    QPlainTextEdit* view_;
    QLabel* failure_;
};

} // namespace vcom::ui
