#pragma once
// The redirector's three tools as windows of the utility: the control panel (ports and their
// settings), the port monitor (link states and byte counts, refreshed) and the trace window (the
// bytes through one port). Each talks to portelle-redirector over its socket on its own.

#include "vcom/Redirector.h"

class QWidget;

namespace vcom::ui {

// Opens the tool as a window of its own (deleted when closed) over `parent`.
QWidget* ShowRedirectorTool(vcom::RedirectorTool tool, QWidget* parent);

} // namespace vcom::ui
