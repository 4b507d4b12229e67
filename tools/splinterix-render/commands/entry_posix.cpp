/*
 * Passes the arguments unchanged to toolMain and returns its status.
 */
#include "splinterix-render/commands/main.h"

int main(int argc, char** argv) { return splx::toolMain(argc, argv); }
