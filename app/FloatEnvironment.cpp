#include "app/FloatEnvironment.h"

#include <cfenv>
#include <cstdint>

namespace arif {

#if defined(__x86_64__) || defined(__i386__)
namespace {
// x87 control word: all six exceptions masked, 64-bit precision control, round to nearest.
constexpr std::uint16_t kX87Control = 0x037F;
#ifdef __SSE__
// SSE control and status: all exceptions masked, round to nearest, no flush-to-zero.
constexpr std::uint32_t kMxcsr = 0x1F80;
#endif
}  // namespace

void establishArithmeticEnvironment()
{
    std::fesetenv(FE_DFL_ENV);
    std::uint16_t control = kX87Control;
    asm volatile("fninit\n\tfldcw %0" : : "m"(control));
#ifdef __SSE__
    std::uint32_t mxcsr = kMxcsr;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}
#else
// Elsewhere the C library's default environment is exactly that: round to nearest, no traps.
void establishArithmeticEnvironment() { std::fesetenv(FE_DFL_ENV); }
#endif

}  // namespace arif
