#pragma once
// One serial port as the export and import forms show it: a label and a value per line, then the
// link mode's lines (no label).

#include "config/ModelTable.h"
#include "config/PortRecord.h"

#include <string>
#include <vector>

namespace settingsfile {

struct DisplayLine {
    std::string label;
    std::string value;
    bool operator==(const DisplayLine&) const = default;
};

std::vector<DisplayLine> PortDisplayLines(const config::PortRecord& port,
                                          config::Category category);

} // namespace settingsfile
