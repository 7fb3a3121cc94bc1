// Operations and the queue that starts them: at most N executing at once,
// higher priority first, an operation only once its dependencies finished.
// Starting an operation only calls its start(); concurrent operations do
// their work elsewhere and tell the queue when they finish.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace pv {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
    virtual bool isExecuting() const = 0;
    virtual bool isCancelled() const = 0;
    virtual bool isConcurrent() const { return true; }

    int queuePriority() const;
    void setQueuePriority(int priority);
    void addDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    bool isReady() const;

protected:
    // Subclasses call this once isFinished() has become true.
    void operationDidFinish();

private:
    friend class OperationQueue;
    mutable std::mutex opMutex_;
    // Read for every waiting operation each time the queue looks for the
    // next one to start: atomics, so that look takes no lock per operation.
    std::atomic<int> priority_{0};
    std::atomic<bool> hasDependencies_{false};
    std::vector<std::shared_ptr<Operation>> dependencies_;  // under opMutex_
    std::weak_ptr<OperationQueue> queue_;                   // under opMutex_
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create();
    virtual ~OperationQueue() = default;

    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    virtual void cancelAllOperations();
    virtual void setSuspended(bool suspended);
    bool isSuspended() const;
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

protected:
    OperationQueue() = default;

private:
    friend class Operation;
    void operationFinished(Operation* operation);
    void startReady();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Operation>> operations_;  // in the order added
    std::vector<Operation*> started_;
    int maxConcurrent_ = -1;  // no limit
    bool suspended_ = false;
};

}  // namespace pv
