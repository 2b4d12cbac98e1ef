#pragma once

// Marks where data passes between threads through Qt (a posted event, a
// blocking queued call). Qt is not built with ThreadSanitizer, so the order
// its own locks give is invisible to the tool, which would then take the
// reader of the handed-over data for a race. The marks cost nothing in other
// builds.
#if defined(__SANITIZE_THREAD__)
#define KESTRIX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRIX_THREAD_SANITIZER 1
#endif
#endif

#ifdef KESTRIX_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace handover {

// Before handing over: everything written so far is visible to the taker.
inline void give([[maybe_unused]] const void *key)
{
#ifdef KESTRIX_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(key));
#endif
}

// On taking over, before reading anything that was handed over.
inline void take([[maybe_unused]] const void *key)
{
#ifdef KESTRIX_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(key));
#endif
}

} // namespace handover
