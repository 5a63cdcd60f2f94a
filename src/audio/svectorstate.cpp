/*
 * On x86 builds, zeroes the upper register halves only when the processor reports AVX; other
 * builds have an empty function.
 */
#include "audio/svectorstate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {
// The target attribute allows the AVX instruction here while the rest of the file stays at
// baseline.
__attribute__((target("avx"))) void zeroUpper()
{
    _mm256_zeroupper();
}

bool hasWideRegisters()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
} // namespace

void SVectorState::clearUpperHalves()
{
    if (hasWideRegisters())
        zeroUpper();
}
#else
void SVectorState::clearUpperHalves()
{
}
#endif
