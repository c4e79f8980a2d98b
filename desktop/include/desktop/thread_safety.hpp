#pragma once

// Who holds which lock, said where the compiler can check it: clang's thread safety
// analysis (-Wthread-safety, and -Wthread-safety-beta for the lock order) reads these
// on every clang build; other compilers see nothing.

#if defined(__clang__)
#define QUILLET_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define QUILLET_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks, named as the analysis's messages call them.
#define CAPABILITY(name) QUILLET_THREAD_ATTRIBUTE(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY QUILLET_THREAD_ATTRIBUTE(scoped_lockable)
// A member read or written only while the lock is held.
#define GUARDED_BY(x) QUILLET_THREAD_ATTRIBUTE(guarded_by(x))
// A pointer whose target is read or written only while the lock is held.
#define PT_GUARDED_BY(x) QUILLET_THREAD_ATTRIBUTE(pt_guarded_by(x))
// A function called only with the locks held, or only without them.
#define REQUIRES(...) QUILLET_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUILLET_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that takes or lets go of the locks (of `this` when none is named).
#define ACQUIRE(...) QUILLET_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUILLET_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// The order of locks: a lock taken while others are held must come after them.
#define ACQUIRED_AFTER(...) QUILLET_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) QUILLET_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
// For a function the analysis cannot follow, such as a lock guard's accessors, which
// reach the guarded members through the guard's own reference.
#define NO_THREAD_SAFETY_ANALYSIS QUILLET_THREAD_ATTRIBUTE(no_thread_safety_analysis)
