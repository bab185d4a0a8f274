/*
 * An OpenRedirector that always fails, reporting the redirector as unavailable.
 */
#include "vcom/Redirector.h"

namespace vcom {

platform::Result<std::unique_ptr<Redirector>> OpenRedirector() {
    return platform::Fail("the redirector is not available");
}

} // namespace vcom
