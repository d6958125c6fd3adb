#pragma once

// Names the locks to the compiler, so that clang's thread-safety analysis checks that what a lock guards is touched
// only while it is held. Compilers without the analysis see nothing.

#if defined(__clang__)
#define KOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KOR_THREAD_ANNOTATION(x)
#endif

// A lock type.
#define KOR_CAPABILITY(name) KOR_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define KOR_SCOPED_CAPABILITY KOR_THREAD_ANNOTATION(scoped_lockable)
// A member that is read or written only under the lock.
#define KOR_GUARDED_BY(lock) KOR_THREAD_ANNOTATION(guarded_by(lock))
// A function that is called with the locks held.
#define KOR_REQUIRES(...) KOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns with them held.
#define KOR_ACQUIRE(...) KOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that holds the locks when it returns `result`.
#define KOR_TRY_ACQUIRE(...) KOR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that gives back the locks.
#define KOR_RELEASE(...) KOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that returns only if the locks are held.
#define KOR_ASSERT_CAPABILITY(...) KOR_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// A function that the analysis cannot follow. Say at its place why.
#define KOR_NO_THREAD_SAFETY_ANALYSIS KOR_THREAD_ANNOTATION(no_thread_safety_analysis)
