#pragma once
// Calls one module's entry on the working frame.

// (declared with the pipeline's public steps)
#include "kinoro/pipeline/pipeline.h"
