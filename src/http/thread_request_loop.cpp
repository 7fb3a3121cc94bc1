#include "http/thread_request_loop.h"

#include <memory>

#include "http/connection_pool.h"

namespace pv {

namespace {

class ThreadRequestLoop {
public:
    ~ThreadRequestLoop() {
        if (!loop_) return;
        // Nothing may reach a connection of this loop once it is gone.
        ConnectionPool::shared().dropConnectionsOn(loop_->context());
        loop_.reset();
    }

    RunLoop& get() {
        if (!loop_) loop_ = std::make_unique<RunLoop>();
        return *loop_;
    }

private:
    std::unique_ptr<RunLoop> loop_;
};

}  // namespace

RunLoop& threadRequestLoop() {
    thread_local ThreadRequestLoop holder;
    return holder.get();
}

}  // namespace pv
