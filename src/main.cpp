/*
 * Hands the arguments to the command tree and returns its exit code.
 */
#include "commands/root.h"

int main(int argc, char** argv) { return tallybrook::commands::Execute(argc, argv); }
