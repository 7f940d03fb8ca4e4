#ifndef FIXED_TO_FLOAT_H
#define FIXED_TO_FLOAT_H

#include <cfloat>
#include <cstdint>

/*
 * The conversion, and the real arithmetic built on it, are exact only where
 * every floating-point operation is rounded to its own type.  x87 maths
 * (-mfpmath=387, the i386 default) keeps results in 80-bit registers and
 * rounds them later, so such a build would print other digits.
 */
#if FLT_EVAL_METHOD != 0
#error "floating point keeps excess precision here; use -mfpmath=sse"
#endif

float fixed_to_float(std::int32_t a, std::int32_t n_q);

#endif
