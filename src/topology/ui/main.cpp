/*
 * Hands the command line straight to RunNetloom and returns its exit code.
 */
#include "topology/ui/App.h"

int main(int argc, char** argv) {
    return topology::ui::RunNetloom(argc, argv);
}
