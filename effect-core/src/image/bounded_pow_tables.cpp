// The bounded powers' wide tables (kinoro/image/detail/bounded_pow.h), written by
// bounded_pow_coefficients.py.

#include "kinoro/image/detail/bounded_pow.h"

namespace kinoro::color::bounded_pow {

#include "bounded_pow_wide_tables.inc"

}  // namespace kinoro::color::bounded_pow
