#pragma once
// The colour matrix of a YUV video stream that does not name one.

namespace kinoro::app {

// Pictures of fewer than 720 lines are taken as BT.601, taller ones as BT.709, as
// standard- and high-definition video are made.
inline bool untaggedIsBT709(int lines) { return lines >= 720; }

}  // namespace kinoro::app
