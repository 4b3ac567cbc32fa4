#pragma once
// Thread priorities on Linux: each thread's own nice value, by which the scheduler shares
// the processor. Raising a thread above the normal needs a privilege a desktop session
// seldom has (CAP_SYS_NICE, or a nice limit); lowering one never does. The playback thread
// asks to be raised; where the system refuses, the queues that render the preview and the
// thumbnails step down instead, so playback still comes first.

namespace kinoro::app {

// Nice steps the playback thread asks to be raised by, or the background queues are
// lowered by where it cannot be.
inline constexpr int kPriorityLead = 5;

// Raises the calling thread by `steps` nice steps; false when the system refuses.
bool raiseThisThread(int steps);
// Lowers the calling thread by `steps` nice steps, as far as the lowest priority.
void lowerThisThread(int steps);
// Whether a thread of this process may be raised (tried once, on a thread of its own).
bool threadsMayBeRaised();

}  // namespace kinoro::app
