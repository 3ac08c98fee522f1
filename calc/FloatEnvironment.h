#pragma once
// The floating-point settings every calculation runs under: round to nearest (ties to even),
// the x87 unit computing with its full 64-bit significand, and every exception masked. The
// calculator tests its values for the three failing conditions itself instead of trapping.
namespace arif {

// Resets the floating-point unit and loads those settings. Called once at start-up, before
// anything converts or computes a number.
void establishArithmeticEnvironment();

// Whether those settings are in force now.
bool arithmeticEnvironmentInForce();

}  // namespace arif
