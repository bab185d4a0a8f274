#pragma once
// Writes what the device list shows as JSON, for scripts that check the window without looking
// at it: {"status": pane text, "columns": [headers], "rows": [[cells], ...]}.
//
// portelle does this when started with PORTELLE_DUMP_ROWS=<file>: after PORTELLE_DUMP_AFTER
// seconds (default 3) it writes the file and quits.

#include "inventory/ListPresenter.h"

#include <QString>

namespace shell {

bool WriteRowDump(const inventory::ListPresenter& presenter, const QString& status,
                  const QString& path);

} // namespace shell
