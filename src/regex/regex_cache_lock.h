// The one lock of the regular-expression store. It is held only for the
// short bookkeeping and matching steps of one operation, never while caller
// code runs, so a spin lock that yields when busy serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace pv {

class PVRSpinLock {
public:
    void lock() {
        int spins = 0;
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins > 64) std::this_thread::yield();
            }
        }
    }
    bool try_lock() { return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire); }
    void unlock() { locked_.store(false, std::memory_order_release); }
    bool isLocked() const { return locked_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> locked_{false};
};

extern PVRSpinLock pvr_cacheSpinLock;

// Forced unlocks so far; pvr_debugCacheSpinLock is the place for a breakpoint.
extern std::atomic<std::uint32_t> pvr_debugCacheSpinLockCount;
void pvr_debugCacheSpinLock();

// Lock state of one operation: bit 1 taken, bit 2 released.
void pvr_cleanup_cacheSpinLockStatus(int lockStatus);

// Takes and releases the lock for one operation and records both, so that an
// exception unwinding between them (an allocation failure while results are
// built) cannot leave the store locked.
class PVRCacheLockScope {
public:
    PVRCacheLockScope() = default;
    PVRCacheLockScope(const PVRCacheLockScope&) = delete;
    PVRCacheLockScope& operator=(const PVRCacheLockScope&) = delete;
    ~PVRCacheLockScope() {
        if (status_ == 1) pvr_cleanup_cacheSpinLockStatus(status_);  // taken and never released
    }

    void lock() {
        pvr_cacheSpinLock.lock();
        status_ = 1;
    }
    void unlock() {
        pvr_cacheSpinLock.unlock();
        status_ |= 2;
    }

private:
    int status_ = 0;
};

}  // namespace pv
