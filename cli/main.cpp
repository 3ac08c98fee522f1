// arifmometr-eval on the program's own arithmetic.
#include "cli/Evaluator.h"

int main(int argc, char **argv)
{
    return arif::cli::runEvaluator(argc, argv, arif::softwareEngine, ARIF_VERSION);
}
