/*
 * Formats COM port names and prints redirector failures to standard error for the user.
 */
#include "vcom/Redirector.h"

#include <cstdio>

namespace vcom {

std::string ComName(int number) {
    return "COM" + std::to_string(number);
}

void ReportRedirectorFailure(const platform::Failure& failure) {
    std::fprintf(stderr, "Error accessing COM API: %s\n", failure.detail.c_str());
}

} // namespace vcom
