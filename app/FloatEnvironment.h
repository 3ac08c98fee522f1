#pragma once
// The floating-point settings the program starts with: round to nearest (ties to even), every
// exception masked and, on x86, the x87 unit computing with its full 64-bit significand. The
// calculator's own arithmetic is done in software and reads none of these settings; they only
// give the rest of the process (the C library, Qt) the usual defaults.
namespace arif {

// Resets the floating-point unit and loads those settings. Called once at start-up.
void establishArithmeticEnvironment();

}  // namespace arif
