#pragma once
// arifmometr-eval: the calculator's arithmetic and result text, for scripts.
//   arifmometr-eval [--separator=C] A OP B
//   arifmometr-eval [--separator=C] [--line-buffered] --batch
//   arifmometr-eval --help | --version
#include "core/Evaluation.h"

#include <string_view>

namespace arif::cli {

// The whole evaluator on the given engine: reads the arguments, answers, and returns the exit
// status. version is what --version shows after the program's name.
int runEvaluator(int argc, char **argv, const Engine &engine, std::string_view version);

}  // namespace arif::cli
