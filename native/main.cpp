/*
 * Program entry point that hands the command-line arguments to lumivane::shell::run.
 */
#include "run.h"

int main(int argc, char** argv)
{
    lumivane::shell::run(argc, argv);
}
