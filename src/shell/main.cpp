/*
 * Entry point; all the work, including the exit status, is in shell::RunPortelle.
 */
#include "shell/PortelleApplication.h"

int main(int argc, char** argv) {
    return shell::RunPortelle(argc, argv);
}
