/*
 * Schedules operations. The queue owns operations in operations_, records the started ones in
 * started_, and in startReady repeatedly picks the highest-priority ready operation not yet
 * started, as long as it is under its limit and not suspended. A finished operation calls
 * operationDidFinish, which reaches the queue through a weak pointer so the queue drops the
 * operation and starts more. The queue's mutex is taken before an operation's opMutex_, and
 * neither lock is held while start(), cancel() or the queue callback runs.
 */
#include "http/operation_queue.h"

#include <algorithm>

namespace pv {

int Operation::queuePriority() const { return priority_.load(std::memory_order_relaxed); }

void Operation::setQueuePriority(int priority) { priority_.store(priority, std::memory_order_relaxed); }

// Setting the flag after the push lets isReady skip the lock for operations that never had a
// dependency; once set, the flag stays set.
void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    std::lock_guard lock(opMutex_);
    dependencies_.push_back(operation);
    hasDependencies_.store(true, std::memory_order_release);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(opMutex_);
    return dependencies_;
}

bool Operation::isReady() const {
    // Most operations have none: neither a lock nor a copy of the list for them.
    if (!hasDependencies_.load(std::memory_order_acquire)) return true;
    // A dependency counts only when it is finished, so one that never runs keeps this operation
    // waiting.
    for (const auto& d : dependencies())
        if (!d->isFinished()) return false;
    return true;
}

void Operation::operationDidFinish() {
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(opMutex_);
        // The lock is dropped before calling the queue, so the queue's mutex is never taken while
        // opMutex_ is held. A queue that is already gone is skipped.
        queue = queue_.lock();
    }
    if (queue) queue->operationFinished(this);
}

std::shared_ptr<OperationQueue> OperationQueue::create() { return std::shared_ptr<OperationQueue>(new OperationQueue); }

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    {
        std::lock_guard lock(mutex_);
        // Adding the same operation twice changes nothing.
        if (std::find(operations_.begin(), operations_.end(), operation) != operations_.end()) return;
        {
            std::lock_guard opLock(operation->opMutex_);
            operation->queue_ = weak_from_this();
        }
        operations_.push_back(operation);
    }
    startReady();
}

void OperationQueue::cancelAllOperations() {
    // Cancels a copy of the list outside the lock, so cancel() may call back into the queue.
    // Operations leave the list only through operationFinished.
    for (const auto& op : operations()) op->cancel();
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    // Unsuspending starts whatever is ready at once; suspending does not stop operations already
    // started.
    if (!suspended) startReady();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(mutex_);
        maxConcurrent_ = count;
    }
    startReady();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return operations_.size();
}

void OperationQueue::operationFinished(Operation* operation) {
    std::shared_ptr<Operation> keep;  // released after the lock
    {
        std::lock_guard lock(mutex_);
        // Frees the operation's slot in started_. An unknown pointer leaves both lists unchanged.
        started_.erase(std::remove(started_.begin(), started_.end(), operation), started_.end());
        auto it = std::find_if(operations_.begin(), operations_.end(),
                               [&](const std::shared_ptr<Operation>& o) { return o.get() == operation; });
        if (it != operations_.end()) {
            // Keeps the operation alive until the lock is released, so its destructor never runs
            // under the queue's mutex.
            keep = *it;
            operations_.erase(it);
        }
    }
    startReady();
}

// Example: with a limit of 4, three operations started, and ready waiting operations of priority 0
// and 10, the priority-10 one starts, and then the loop returns on the limit. Ties go to the
// earliest added, since only a strictly higher priority replaces the current pick.
void OperationQueue::startReady() {
    for (;;) {
        std::shared_ptr<Operation> next;
        {
            std::lock_guard lock(mutex_);
            if (suspended_) return;
            // A negative limit means no limit.
            if (maxConcurrent_ >= 0 && static_cast<int>(started_.size()) >= maxConcurrent_) return;
            for (const auto& op : operations_) {
                if (std::find(started_.begin(), started_.end(), op.get()) != started_.end()) continue;
                if (!op->isReady()) continue;
                if (!next || op->queuePriority() > next->queuePriority()) next = op;
            }
            if (!next) return;
            // Marked as started before the lock is released, so a concurrent startReady cannot
            // pick it too.
            started_.push_back(next.get());
        }
        // start() runs unlocked, so an operation that finishes inside it can call
        // operationFinished, which re-enters startReady.
        next->start();
    }
}

}  // namespace pv
