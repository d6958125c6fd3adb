#pragma once

// Names the locks to the compiler, so that clang's thread-safety analysis checks that what a lock guards is touched
// only while it is held. Compilers without the analysis see nothing. Every layer names its locks with these.

#if defined(__clang__)
#define VEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VEL_THREAD_ANNOTATION(x)
#endif

// A lock type.
#define VEL_CAPABILITY(name) VEL_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define VEL_SCOPED_CAPABILITY VEL_THREAD_ANNOTATION(scoped_lockable)
// A member that is read or written only under the lock.
#define VEL_GUARDED_BY(lock) VEL_THREAD_ANNOTATION(guarded_by(lock))
// A function that is called with the locks held.
#define VEL_REQUIRES(...) VEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns with them held.
#define VEL_ACQUIRE(...) VEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that takes the locks to read, shared with other readers.
#define VEL_ACQUIRE_SHARED(...) VEL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// A function that holds the locks when it returns `result`.
#define VEL_TRY_ACQUIRE(...) VEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that gives back the locks.
#define VEL_RELEASE(...) VEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that gives back the locks that it took to read.
#define VEL_RELEASE_SHARED(...) VEL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// A function that returns only if the locks are held.
#define VEL_ASSERT_CAPABILITY(...) VEL_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// A function that the analysis cannot follow. Say at its place why.
#define VEL_NO_THREAD_SAFETY_ANALYSIS VEL_THREAD_ANNOTATION(no_thread_safety_analysis)
