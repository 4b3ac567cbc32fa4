#pragma once
// Locks the whole process shares, held across a fork. A process forked while another of
// its threads held such a lock would find it held for ever: the thread that would have
// let it go stayed with the parent. Every lock given here is taken by the forking thread
// just before the fork (so the fork waits until no other thread holds it and the state it
// guards is whole) and let go in the parent and in the child just after.
//
// For locks held for short, self-contained stretches: a thread never holds two of them at
// once, nor waits on anything else while it holds one.

#include <mutex>

namespace kinoro::fork_safe {

// Holds `lock` across every later fork of the process. `lock` must live until the
// process ends. Call it with no lock held and never from a fork handler; at most
// kMaxLocks locks are held this way (a lock beyond them is left alone).
void hold_across_fork(std::mutex& lock) noexcept;

inline constexpr int kMaxLocks = 8;

}  // namespace kinoro::fork_safe
