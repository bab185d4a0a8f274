/*
 * Opens one of the three redirector tool windows, giving each the redirector's socket path.
 */
#include "vcom/ui/RedirectorTools.h"

#include "vcom/RedirectorProtocol.h"
#include "vcom/ui/PortMonitorWindow.h"
#include "vcom/ui/RedirectorStatusWindow.h"
#include "vcom/ui/TraceWindow.h"

namespace vcom::ui {

QWidget* ShowRedirectorTool(vcom::RedirectorTool tool, QWidget* parent) {
    QWidget* window = nullptr;
    switch (tool) {
    case vcom::RedirectorTool::ControlPanel:
        window = new RedirectorStatusWindow(vcom::RedirectorSocketPath(), parent);
        break;
    case vcom::RedirectorTool::PortMonitor:
        window = new PortMonitorWindow(vcom::RedirectorSocketPath(), parent);
        break;
    case vcom::RedirectorTool::TraceWindow:
        window = new TraceWindow(vcom::RedirectorSocketPath(), parent);
        break;
    }
    // Each window is deleted when closed, so every call makes a new one. It is drawn as a window
    // of its own even though it has a parent, and raise brings it to the front.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window);
    window->show();
    window->raise();
    return window;
}

} // namespace vcom::ui
