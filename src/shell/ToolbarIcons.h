#pragma once
// The toolbar's pictures, drawn in code: one 32 x 32 image per command, in a normal and a
// highlighted set.

#include <QIcon>
#include <QPixmap>

namespace shell {

QPixmap ToolbarImage(int commandId, bool highlighted);
// Both sets in one icon (normal, and active for the highlighted one).
QIcon ToolbarIcon(int commandId);
// The application's own icon.
QIcon ApplicationIcon();

} // namespace shell
