// arifmometr-eval-x87: the evaluator, the same loop and the same command line, on the x87
// reference arithmetic instead of the program's own, for the speed comparison.
#include "cli/Evaluator.h"
#include "tests/reference/X87Core.h"

int main(int argc, char **argv)
{
    return arif::cli::runEvaluator(argc, argv, arif::x87::engine, ARIF_VERSION "-x87");
}
