#pragma once
// The application: single instance, optional translation, splash, settings store, document,
// main window, and the exit sequence.

namespace shell {

int RunPortelle(int argc, char** argv);

} // namespace shell
