#include "voip/port_pool.h"

#include <pj/lock.h>

namespace {

void releasePool(void* pool) { pj_pool_release(static_cast<pj_pool_t*>(pool)); }

}  // namespace

bool sip_release_pool_with_port(pjmedia_port* port, pj_pool_t* pool) {
    if (!port || !pool || !port->grp_lock) return false;
    // Handlers run in the order added: the port's own destroy first, then this.
    return pj_grp_lock_add_handler(port->grp_lock, nullptr, pool, &releasePool) == PJ_SUCCESS;
}
