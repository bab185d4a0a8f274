// portelle-cli: the management utility's core without windows, for scripts.

#include "cli/Command.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    // Whatever escapes ends the program with one line and status 1, never an abort.
    try {
        return cli::RunCli(argc, argv, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "portelle-cli: internal error: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "portelle-cli: internal error\n";
    }
    return 1;
}
