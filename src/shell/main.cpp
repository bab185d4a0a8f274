#include "shell/CFleetdeskApp.h"

int main(int argc, char** argv) {
    return shell::RunPortelle(argc, argv);
}
