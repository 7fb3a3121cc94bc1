/*
 * Defines the store's spin lock and the recovery path PVRCacheLockScope's destructor takes when an
 * operation took the lock but never recorded releasing it. The lock is forced open if it is still
 * held. In either case a warning is logged once per kind, and pvr_debugCacheSpinLock counts the
 * event.
 */
#include "regex/regex_cache_lock.h"

#include "core/log.h"

namespace pv {

PVRSpinLock pvr_cacheSpinLock;
std::atomic<std::uint32_t> pvr_debugCacheSpinLockCount{0};

void pvr_debugCacheSpinLock() { pvr_debugCacheSpinLockCount.fetch_add(1, std::memory_order_relaxed); }

void pvr_cleanup_cacheSpinLockStatus(int lockStatus) {
    // Acts only on status 1 (taken, not released); a status of 0 or 3 leaves nothing to recover.
    if ((lockStatus & 1) == 0 || (lockStatus & 2) != 0) return;
    static std::atomic<bool> warnedForced{false};
    static std::atomic<bool> warnedUnlocked{false};
    if (pvr_cacheSpinLock.isLocked()) {
        if (!warnedForced.exchange(true)) {
            log::warning(
                "[PVRegex] Unusual condition detected: Recorded that pvr_cacheSpinLock was locked, but for some "
                "reason it was not unlocked.  Forcibly unlocking pvr_cacheSpinLock. Set a breakpoint at "
                "pvr_debugCacheSpinLock to debug. This warning is only printed once.");
        }
        pvr_debugCacheSpinLock();
        pvr_cacheSpinLock.unlock();
    } else {
        if (!warnedUnlocked.exchange(true)) {
            log::warning(
                "[PVRegex] Unusual condition detected: Recorded that pvr_cacheSpinLock was locked, but for some "
                "reason it was not unlocked, yet pvr_cacheSpinLock is currently not locked? Set a breakpoint at "
                "pvr_debugCacheSpinLock to debug. This warning is only printed once.");
        }
        pvr_debugCacheSpinLock();
    }
}

}  // namespace pv
