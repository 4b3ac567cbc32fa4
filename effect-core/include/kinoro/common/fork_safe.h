#pragma once
// What keeps a forked child of a process whose threads render able to render itself.
//
// Locks the whole process shares, held across a fork. A process forked while another of
// its threads held such a lock would find it held for ever: the thread that would have
// let it go stayed with the parent. Every lock given here is taken by the forking thread
// just before the fork (so the fork waits until no other thread holds it and the state it
// guards is whole) and let go in the parent and in the child just after.
//
// For locks held for short, self-contained stretches: a thread never waits for one of them
// while it holds another, nor waits on anything else while it holds one (while holding
// one, it may only try another without waiting).

#include <mutex>

namespace kinoro::fork_safe {

// Holds `lock` across every later fork of the process. `lock` must live until the
// process ends. Call it when the engine is loaded (made_at_load below), before the lock's
// first use, with no lock held and never from a fork handler; at most kMaxLocks locks are
// held this way (a lock beyond them is left alone).
void hold_across_fork(std::mutex& lock) noexcept;

inline constexpr int kMaxLocks = 8;

// One-time setup a render reaches (a table made on first use, a function-local static, a
// process-wide lock's registration above) is made when the engine is loaded, before any
// thread of the caller can render: a process forked while another of its threads was
// half-way through it would find it half-made for ever, and wait on it. Calls `make` and
// returns true, for an object at namespace scope beside the setup:
//   [[maybe_unused]] const bool g_tables_made = fork_safe::made_at_load(tables);
template <class Make>
bool made_at_load(Make&& make) {
  make();
  return true;
}

}  // namespace kinoro::fork_safe
