// The OpenCL side of the per-pixel files shared with the CPU lane templates: one lane
// per work item, every product and sum rounded on its own.
#pragma OPENCL FP_CONTRACT OFF

#define KN_T float
#define KN_FN static inline
#define KN_SPLAT(c) (c)
// One lane per work item: a comparison holds in every lane when it holds.
#define KN_ALL(m) (m)
#define KN_ABS(x) fabs(x)
// The engine's at-rest threshold (at_rest::kTiny).
#define KN_TINY 1e-6f
#define kn_pow_encode(x) pow((x), 0.41666666f)
#define kn_pow_decode(x) pow((x), 2.4f)
#define KN_U32 uint
#define KN_U2F(u) ((float)(u))
#define KN_LATTICE(f) as_uint(convert_int_sat(f))
#define KN_FLOOR(x) floor(x)
#define KN_SQRT(x) sqrt(x)
#define KN_LOG(x) log(x)
#define KN_COS(x) cos(x)
#define KN_POW_0_55(x) pow((x), 0.55f)
#define KN_COPYSIGN(x, y) copysign(x, y)
// Quotients by a divisor fixed for a row: the division itself, the row run once.
#define KN_QUOTIENT float
#define KN_QUOTE(q, x) ((x) / (q))
#define KN_DIVIDE_LINE(n, q, line) \
  {                                \
    const float q = (n);           \
    line;                          \
  }
#define KN_EXP(x) exp(x)
#define KN_SIN(x) sin(x)
// Row functions run on rows of a global buffer.
#define KN_ROW __global
#define KN_SIZE uint
