// An ordered list of delegates that are not owned. A message goes to every
// delegate in the order they were added; each delivery and each enumerator
// works on a snapshot of the list, so delegates may add or remove delegates
// (themselves included) while being called. A delegate removed meanwhile is
// not called any more; one added meanwhile is not called by that delivery.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace pv {

template <class D>
class MulticastDelegate {
    struct Node {
        D* delegate;
    };

public:
    class Enumerator {
    public:
        // The next delegate still in the list; nullptr at the end.
        D* nextDelegate() {
            while (index_ < nodes_.size()) {
                D* d = nodes_[index_++]->delegate;
                if (d) return d;
            }
            return nullptr;
        }
        // The next delegate that is a kind of T (the class test of the
        // module registry); nullptr at the end.
        template <class T>
        T* nextDelegateOfClass() {
            while (D* d = nextDelegate()) {
                if (T* t = dynamic_cast<T*>(d)) return t;
            }
            return nullptr;
        }

    private:
        friend class MulticastDelegate;
        explicit Enumerator(std::vector<std::shared_ptr<Node>> nodes) : nodes_(std::move(nodes)) {}
        std::vector<std::shared_ptr<Node>> nodes_;
        std::size_t index_ = 0;
    };

    MulticastDelegate() = default;
    MulticastDelegate(const MulticastDelegate&) = delete;
    MulticastDelegate& operator=(const MulticastDelegate&) = delete;
    ~MulticastDelegate() { removeAllDelegates(); }

    // nullptr is ignored; the same delegate may be added twice and is then
    // called twice.
    void addDelegate(D* delegate) {
        if (delegate) nodes_.push_back(std::make_shared<Node>(Node{delegate}));
    }

    // Removes the latest addition of the delegate (identity); a delegate not
    // in the list changes nothing. The typed form finds a delegate that is
    // not the first base of its class (its address as a D differs).
    void removeDelegate(const D* delegate) { removeDelegate(static_cast<const void*>(delegate)); }
    void removeDelegate(const void* delegate) {
        if (!delegate) return;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
            if (static_cast<const void*>((*it)->delegate) == delegate) {
                (*it)->delegate = nullptr;
                nodes_.erase(std::next(it).base());
                return;
            }
        }
    }

    void removeAllDelegates() {
        for (auto& n : nodes_) n->delegate = nullptr;
        nodes_.clear();
    }

    std::size_t count() const { return nodes_.size(); }

    bool contains(const void* delegate) const {
        for (auto& n : nodes_)
            if (static_cast<const void*>(n->delegate) == delegate) return true;
        return false;
    }

    Enumerator delegateEnumerator() const { return Enumerator(nodes_); }

    // Calls fn(delegate) for every delegate of a snapshot, in order of addition.
    template <class F>
    void invoke(F&& fn) const {
        if (nodes_.empty()) return;
        const auto snapshot = nodes_;
        for (auto& n : snapshot) {
            if (D* d = n->delegate) fn(*d);
        }
    }

private:
    std::vector<std::shared_ptr<Node>> nodes_;  // order of addition
};

}  // namespace pv
