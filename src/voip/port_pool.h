// A media port made from a pool of its own, for the conference bridge. The
// bridge removes ports on its clock thread, after pjsua_conf_remove_port has
// returned, and keeps a port alive until then: the pool holding the port may
// only go when the port's last reference does.
#pragma once

#include <pjmedia/port.h>

// After pjsua_conf_add_port (which gives the port its group lock): the pool
// is released together with the port. False when the port has no group lock;
// the caller then keeps the pool's release to itself.
bool sip_release_pool_with_port(pjmedia_port* port, pj_pool_t* pool);
