// Whether a film block can change a picture. The pipeline, the recipe's neutrality test
// and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/film/film_params.h"

namespace kinoro::film {

bool FilmParams::is_neutral() const {
  return at_rest::macros_at_rest(macro) && at_rest::nothing_set(advanced);
}

}  // namespace kinoro::film
