/*
 * Provides a UDP SIP transport that runs every outgoing message through the sip_compressor in the
 * transport's own mode, and expands every received datagram before the transport manager sees it.
 * pjsip_compressed_transport_attach builds the CompressedTransport in its own pool and gives it a
 * group lock whose last release runs onDestroy. It then registers the socket with the endpoint's
 * ioqueue and the transport with the manager, and posts the first asynchronous read. From there,
 * onReadComplete delivers each datagram and posts the next read with a fresh rx record, while
 * sendMsg compresses in place and sends through the same ioqueue key. sip_transport_create opens
 * and binds the socket, works out the published address, then attaches the transport and registers
 * it with pjsua.
 */
#include "voip/compressed_transport.h"

#include <pjlib-util/stun_simple.h>

#include <cstring>
#include <string>

#include "voip/sip_compressor.h"

namespace sc = pv::sip_compressor;

namespace {

constexpr const char* kThisFile = "compressed_transport";
// Datagrams this short cannot be SIP; the stack drops them too.
constexpr pj_ssize_t kMinDatagram = 32;
// Read at most this many datagrams in one go before letting other sockets in.
constexpr int kMaxImmediatePackets = 50;

// "Inherits" pjsip_transport: base must come first.
struct CompressedTransport {
    pjsip_transport base;
    // The mode passed to the compressor on every send; pjsip_transport_compress_mode reads it
    // back.
    pj_uint32_t compress_mode;
    pj_sock_t sock;
    pj_ioqueue_key_t* key;
    // Holds only the current rx record and is reset before each new read, so a delivered record is
    // gone once pjsip_tpmgr_receive_packet returns.
    pj_pool_t* rdata_pool;
    pjsip_rx_data* rdata;
    pj_grp_lock_t* grp_lock;
    // Set by destroyTransport. A read completion that arrives afterwards returns without
    // delivering or posting another read.
    int is_closing;
};

pj_status_t sendMsg(pjsip_transport*, pjsip_tx_data*, const pj_sockaddr_t*, int, void*, pjsip_transport_callback);

CompressedTransport* fromBase(pjsip_transport* t) { return reinterpret_cast<CompressedTransport*>(t); }

// Links the zeroed record back to the transport and to its own op key, so onReadComplete can
// recover both from the op key alone.
void initRdata(CompressedTransport* tp) {
    auto* rdata = PJ_POOL_ZALLOC_T(tp->rdata_pool, pjsip_rx_data);
    rdata->tp_info.pool = tp->rdata_pool;
    rdata->tp_info.transport = &tp->base;
    rdata->tp_info.tp_data = nullptr;
    rdata->tp_info.op_key.rdata = rdata;
    pj_ioqueue_op_key_init(&rdata->tp_info.op_key.op_key, sizeof(pj_ioqueue_op_key_t));
    tp->rdata = rdata;
}

// These statuses are skipped without a log line; any other read error is logged, and reading goes
// on.
bool ignorableReadError(pj_status_t status) {
    return status == PJ_STATUS_FROM_OS(OSERR_EWOULDBLOCK) || status == PJ_STATUS_FROM_OS(OSERR_EINPROGRESS) ||
           status == PJ_STATUS_FROM_OS(OSERR_ECONNRESET);
}

// Fills in the length, the time and a printable source before expanding. A datagram that fails to
// expand is logged and dropped, so only expanded messages reach the manager.
void deliver(CompressedTransport* tp, pjsip_rx_data* rdata, pj_ssize_t bytes) {
    rdata->pkt_info.len = bytes;
    rdata->pkt_info.zero = 0;
    pj_gettimeofday(&rdata->pkt_info.timestamp);
    pj_sockaddr_print(&rdata->pkt_info.src_addr, rdata->pkt_info.src_name, sizeof(rdata->pkt_info.src_name), 0);
    rdata->pkt_info.src_port = pj_sockaddr_get_port(&rdata->pkt_info.src_addr);
    if (pjsip_compressor_decompress(rdata) != PJ_SUCCESS) {
        PJ_LOG(2, (tp->base.obj_name, "Dropped a %ld-byte datagram from %s:%d: it expands past %d bytes",
                   static_cast<long>(bytes), rdata->pkt_info.src_name, rdata->pkt_info.src_port, PJSIP_MAX_PKT_LEN));
        return;
    }
    pjsip_tpmgr_receive_packet(tp->base.tpmgr, rdata);
}

// Handles the completed datagram, then posts the next read. When that read completes at once, it
// is handled on the next pass of the same loop.
void onReadComplete(pj_ioqueue_key_t* key, pj_ioqueue_op_key_t* op_key, pj_ssize_t bytes_read) {
    pjsip_rx_data* rdata = reinterpret_cast<pjsip_rx_data_op_key*>(op_key)->rdata;
    auto* tp = fromBase(rdata->tp_info.transport);
    // A closing transport, or a socket the ioqueue has stopped, gets no further read posted.
    if (tp->is_closing || -bytes_read == PJ_ESOCKETSTOP) return;

    for (int i = 0;; ++i) {
        // Datagrams of kMinDatagram bytes or fewer, zero-length reads included, are dropped
        // without logging.
        if (bytes_read > kMinDatagram) {
            deliver(tp, rdata, bytes_read);
        } else if (bytes_read < 0 && !ignorableReadError(static_cast<pj_status_t>(-bytes_read))) {
            PJSIP_ENDPT_LOG_ERROR((tp->base.endpt, tp->base.obj_name, static_cast<pj_status_t>(-bytes_read),
                                   "Warning: datagram read error"));
        }

        // Start over with a fresh packet record.
        pj_pool_reset(tp->rdata_pool);
        // The pool reset freed the previous record, so a fresh one is made, and the old rdata
        // pointer must not be used after this point.
        initRdata(tp);
        rdata = tp->rdata;
        op_key = &rdata->tp_info.op_key.op_key;
        if (tp->is_closing) break;

        // bytes_read carries the buffer size into recvfrom and the number of bytes received back
        // out.
        bytes_read = sizeof(rdata->pkt_info.packet);
        rdata->pkt_info.src_addr_len = sizeof(rdata->pkt_info.src_addr);
        // From the kMaxImmediatePackets-th pass on (i = 50), the read is forced asynchronous, so
        // the loop ends at PJ_EPENDING and the ioqueue can serve other sockets.
        const pj_uint32_t flags = i >= kMaxImmediatePackets ? PJ_IOQUEUE_ALWAYS_ASYNC : 0;
        const pj_status_t status = pj_ioqueue_recvfrom(key, op_key, rdata->pkt_info.packet, &bytes_read, flags,
                                                       &rdata->pkt_info.src_addr, &rdata->pkt_info.src_addr_len);
        // A read that completed at once is handled on the next pass.
        if (status == PJ_SUCCESS) continue;
        if (status == PJ_EPENDING || status == PJ_ECANCELLED) break;
        // Below the limit, a failed post counts as an empty read (bytes_read 0), which the next
        // pass skips before posting again. At the limit, the loop stops with no read left pending.
        if (i < kMaxImmediatePackets) {
            if (!ignorableReadError(status))
                PJSIP_ENDPT_LOG_ERROR((tp->base.endpt, tp->base.obj_name, status, "Warning: datagram read"));
            bytes_read = 0;
            continue;
        }
        PJSIP_ENDPT_LOG_ERROR((tp->base.endpt, tp->base.obj_name, status, "FATAL: datagram reading stops"));
        break;
    }
}

// The pending mark is cleared before the callback runs, so sendMsg accepts the same tdata again
// from inside it.
void onWriteComplete(pj_ioqueue_key_t* key, pj_ioqueue_op_key_t* op_key, pj_ssize_t bytes_sent) {
    auto* tp = static_cast<CompressedTransport*>(pj_ioqueue_get_user_data(key));
    auto* tdata_op_key = reinterpret_cast<pjsip_tx_data_op_key*>(op_key);
    tdata_op_key->tdata = nullptr;
    if (tdata_op_key->callback) tdata_op_key->callback(&tp->base, tdata_op_key->token, bytes_sent);
}

pj_status_t sendMsg(pjsip_transport* transport, pjsip_tx_data* tdata, const pj_sockaddr_t* rem_addr, int addr_len,
                    void* token, pjsip_transport_callback callback) {
    PJ_ASSERT_RETURN(transport && tdata, PJ_EINVAL);
    auto* tp = fromBase(transport);
    // A tdata whose earlier send is still pending is refused; the mark is set below and cleared
    // when the send completes.
    if (tdata->op_key.tdata) return PJSIP_EPENDINGTX;
    // key is null once destroyTransport has unregistered the socket.
    if (!tp->key) return PJSIP_ETPNOTAVAIL;

    // Rewrites the buffer in place and moves buf.cur, so the size below is the compressed length.
    pjsip_compressor_compress(tdata, tp->compress_mode);

    tdata->op_key.tdata = tdata;
    tdata->op_key.token = token;
    tdata->op_key.callback = callback;
    pj_ssize_t size = tdata->buf.cur - tdata->buf.start;
    const pj_status_t status = pj_ioqueue_sendto(tp->key, reinterpret_cast<pj_ioqueue_op_key_t*>(&tdata->op_key),
                                                 tdata->buf.start, &size, 0, rem_addr, addr_len);
    // Only a pending send keeps the mark, and onWriteComplete clears it. Otherwise the send has
    // already finished or failed here, and the caller gets its status directly.
    if (status != PJ_EPENDING) tdata->op_key.tdata = nullptr;
    return status;
}

// Runs when the group lock's count reaches zero, or directly when no group lock exists. The
// transport's own pool is released last, because tp itself lives in it.
void onDestroy(void* arg) {
    auto* tp = static_cast<CompressedTransport*>(arg);
    if (tp->rdata_pool) pj_pool_release(tp->rdata_pool);
    if (tp->base.ref_cnt) pj_atomic_destroy(tp->base.ref_cnt);
    if (tp->base.lock) pj_lock_destroy(tp->base.lock);
    pjsip_endpoint* endpt = tp->base.endpt;
    PJ_LOG(4, (tp->base.obj_name, "SIP compressed UDP transport destroyed"));
    pjsip_compressor_deinit(endpt);
    pjsip_endpt_release_pool(endpt, tp->base.pool);
}

// Serves both the transport manager and the failure paths in attach, so each step first checks
// whether its resource exists yet.
pj_status_t destroyTransport(pjsip_transport* transport) {
    auto* tp = fromBase(transport);
    tp->is_closing = 1;
    if (tp->key) {
        pj_ioqueue_unregister(tp->key);  // closes the socket
        tp->key = nullptr;
    } else if (tp->sock != PJ_INVALID_SOCKET) {
        pj_sock_close(tp->sock);
    }
    tp->sock = PJ_INVALID_SOCKET;

    // Drop the reference that kept the transport permanent, unless the owner did.
    if (pj_atomic_get(tp->base.ref_cnt) > 0) pjsip_transport_dec_ref(&tp->base);

    // The lock pointer is moved into a local and cleared before the release, because the last
    // release runs onDestroy, and after that tp must not be touched.
    if (tp->grp_lock) {
        pj_grp_lock_t* grp_lock = tp->grp_lock;
        tp->grp_lock = nullptr;
        pj_grp_lock_dec_ref(grp_lock);  // may free the transport
    } else {
        onDestroy(tp);
    }
    return PJ_SUCCESS;
}

// Shutdown only drops one reference; pjsip_transport_dec_ref handles whatever follows.
pj_status_t shutdownTransport(pjsip_transport* transport) { return pjsip_transport_dec_ref(transport); }

}  // namespace

pj_status_t pjsip_compressor_init(pjsip_endpoint*) {
    // The phrase tables are built on first use and only read afterwards;
    // build them now, on the thread that starts the stack.
    std::uint8_t probe[] = {'A', 'C', 'K'};
    sc::compress_data(probe, sizeof probe, probe);
    return PJ_SUCCESS;
}

pj_status_t pjsip_compressor_deinit(pjsip_endpoint*) { return PJ_SUCCESS; }

// A missing or inverted buffer is rejected. compress_message returns the new length, which becomes
// buf.cur.
pj_status_t pjsip_compressor_compress(pjsip_tx_data* tdata, pj_uint32_t mode) {
    if (!tdata || !tdata->buf.start || tdata->buf.cur < tdata->buf.start) return PJ_EINVAL;
    auto* start = reinterpret_cast<std::uint8_t*>(tdata->buf.start);
    const std::size_t len = static_cast<std::size_t>(tdata->buf.cur - tdata->buf.start);
    tdata->buf.cur = tdata->buf.start + sc::compress_message(start, len, mode);
    return PJ_SUCCESS;
}

pj_status_t pjsip_compressor_decompress(pjsip_rx_data* rdata) {
    // Lengths outside 0..PJSIP_MAX_PKT_LEN are refused before the copy, so the memcpy into the
    // stack array below stays within its size.
    if (!rdata || rdata->pkt_info.len < 0 || rdata->pkt_info.len > PJSIP_MAX_PKT_LEN) return PJ_EINVAL;
    // The input is copied first, because decompress_datagram writes its output into the packet
    // buffer it would otherwise be reading from.
    std::uint8_t copy[PJSIP_MAX_PKT_LEN];
    const auto len = static_cast<std::size_t>(rdata->pkt_info.len);
    std::memcpy(copy, rdata->pkt_info.packet, len);
    const std::size_t out = sc::decompress_datagram(copy, len, reinterpret_cast<std::uint8_t*>(rdata->pkt_info.packet),
                                                    sizeof(rdata->pkt_info.packet));
    // kTooLong is the only failure; any other return is taken as the expanded length.
    if (out == sc::kTooLong) return PJSIP_EMSGTOOLONG;
    rdata->pkt_info.len = static_cast<pj_ssize_t>(out);
    return PJ_SUCCESS;
}

pj_uint32_t pjsip_transport_compress_mode(const pjsip_transport* transport) {
    // Comparing send_msg with sendMsg tells a transport made here apart from any other before the
    // cast; any other transport gives 0.
    if (!transport || transport->send_msg != &sendMsg) return 0;
    return reinterpret_cast<const CompressedTransport*>(transport)->compress_mode;
}

pj_status_t pjsip_compressed_transport_attach(pjsip_endpoint* endpt, pjsip_transport_type_e type, pj_sock_t sock,
                                              const pjsip_host_port* a_name, pj_uint32_t compress_mode,
                                              pjsip_transport** p_transport) {
    PJ_ASSERT_RETURN(endpt && sock != PJ_INVALID_SOCKET && a_name && a_name->host.slen, PJ_EINVAL);
    PJ_ASSERT_RETURN(type == PJSIP_TRANSPORT_UDP || type == PJSIP_TRANSPORT_UDP6, PJ_EINVAL);
    const bool v6 = type == PJSIP_TRANSPORT_UDP6;

    pj_pool_t* pool = pjsip_endpt_create_pool(endpt, v6 ? "cudp6%p" : "cudp%p", PJSIP_POOL_LEN_TRANSPORT,
                                              PJSIP_POOL_INC_TRANSPORT);
    // With no pool there is no transport to own the socket, so the socket is closed here.
    if (!pool) {
        pj_sock_close(sock);
        return PJ_ENOMEM;
    }
    auto* tp = PJ_POOL_ZALLOC_T(pool, CompressedTransport);
    tp->base.pool = pool;
    tp->sock = sock;
    pj_memcpy(tp->base.obj_name, pool->obj_name, PJ_MAX_OBJ_NAME);

    pj_status_t status = pj_atomic_create(pool, 0, &tp->base.ref_cnt);
    if (status == PJ_SUCCESS) status = pj_lock_create_recursive_mutex(pool, pool->obj_name, &tp->base.lock);
    // From here on, each failure goes through destroyTransport, which closes the socket and frees
    // whatever has been made so far.
    if (status != PJ_SUCCESS) {
        destroyTransport(&tp->base);
        return status;
    }

    tp->base.key.type = type;
    // The key's remote address carries only the address family, because this one socket serves
    // every peer.
    tp->base.key.rem_addr.addr.sa_family = static_cast<pj_uint16_t>(v6 ? pj_AF_INET6() : pj_AF_INET());
    tp->base.type_name = const_cast<char*>("UDP");
    tp->base.flag = pjsip_transport_get_flag_from_type(type);
    tp->base.addr_len = sizeof(tp->base.local_addr);
    status = pj_sock_getsockname(sock, &tp->base.local_addr, &tp->base.addr_len);
    if (status != PJ_SUCCESS) {
        destroyTransport(&tp->base);
        return status;
    }
    // The remote name is the any-address, for the same reason.
    tp->base.remote_name.host = pj_str(const_cast<char*>(v6 ? "::0" : "0.0.0.0"));
    tp->base.remote_name.port = 0;
    tp->base.dir = PJSIP_TP_DIR_NONE;
    tp->base.endpt = endpt;
    pj_strdup_with_null(pool, &tp->base.local_name.host, &a_name->host);
    tp->base.local_name.port = a_name->port;

    char local[PJ_INET6_ADDRSTRLEN + 10];
    pj_sockaddr_print(&tp->base.local_addr, local, sizeof local, 3);
    constexpr int kInfoLen = 120;
    tp->base.info = static_cast<char*>(pj_pool_alloc(pool, kInfoLen));
    pj_ansi_snprintf(tp->base.info, kInfoLen, "compressed udp %s [published as %.*s:%d]", local,
                     static_cast<int>(a_name->host.slen), a_name->host.ptr, a_name->port);

    pjsip_compressor_init(endpt);
    tp->compress_mode = compress_mode;

    status = pj_grp_lock_create(pool, nullptr, &tp->grp_lock);
    if (status != PJ_SUCCESS) {
        destroyTransport(&tp->base);
        return status;
    }
    // This reference is the one destroyTransport gives up. The handler makes onDestroy run when
    // the count reaches zero.
    pj_grp_lock_add_ref(tp->grp_lock);
    pj_grp_lock_add_handler(tp->grp_lock, pool, tp, &onDestroy);
    tp->base.grp_lock = tp->grp_lock;

    pj_ioqueue_callback cb;
    pj_bzero(&cb, sizeof cb);
    cb.on_read_complete = &onReadComplete;
    cb.on_write_complete = &onWriteComplete;
    // The ioqueue key shares the transport's group lock, and tp, passed as user data, is what
    // onWriteComplete reads back.
    status = pj_ioqueue_register_sock2(pool, pjsip_endpt_get_ioqueue(endpt), sock, tp->grp_lock, tp, &cb, &tp->key);
    if (status != PJ_SUCCESS) {
        destroyTransport(&tp->base);
        return status;
    }

    tp->base.send_msg = &sendMsg;
    tp->base.do_shutdown = &shutdownTransport;
    tp->base.destroy = &destroyTransport;
    tp->base.tpmgr = pjsip_endpt_get_tpmgr(endpt);
    status = pjsip_transport_register(tp->base.tpmgr, &tp->base);
    if (status != PJ_SUCCESS) {
        destroyTransport(&tp->base);
        return status;
    }
    // Permanent: the transport manager must not destroy it when idle.
    pjsip_transport_add_ref(&tp->base);

    // The rx pool is made last. If it cannot be made, the reference count is set to zero so that
    // destroyTransport, reached through pjsip_transport_destroy, skips its own decrement.
    tp->rdata_pool = pjsip_endpt_create_pool(endpt, "crtd%p", PJSIP_POOL_RDATA_LEN, PJSIP_POOL_RDATA_INC);
    if (!tp->rdata_pool) {
        pj_atomic_set(tp->base.ref_cnt, 0);
        pjsip_transport_destroy(&tp->base);
        return PJ_ENOMEM;
    }
    initRdata(tp);

    pjsip_rx_data* rdata = tp->rdata;
    pj_ssize_t size = sizeof(rdata->pkt_info.packet);
    rdata->pkt_info.src_addr_len = sizeof(rdata->pkt_info.src_addr);
    // The first read is always posted asynchronously, so the first datagram is handled in
    // onReadComplete, not here.
    status = pj_ioqueue_recvfrom(tp->key, &rdata->tp_info.op_key.op_key, rdata->pkt_info.packet, &size,
                                 PJ_IOQUEUE_ALWAYS_ASYNC, &rdata->pkt_info.src_addr, &rdata->pkt_info.src_addr_len);
    // A post that neither succeeded nor is pending leaves the transport unable to receive, so the
    // transport is destroyed.
    if (status != PJ_EPENDING && status != PJ_SUCCESS) {
        pjsip_transport_destroy(&tp->base);
        return status;
    }

    PJ_LOG(4, (tp->base.obj_name, "SIP %s started (compress mode 0x%08x), published address is %.*s:%d",
               pjsip_transport_get_type_desc(type), compress_mode, static_cast<int>(tp->base.local_name.host.slen),
               tp->base.local_name.host.ptr, tp->base.local_name.port));
    if (p_transport) *p_transport = &tp->base;
    return PJ_SUCCESS;
}

namespace {

// "host" or "host:port" (the port defaults to 3478).
void splitHostPort(const pj_str_t& text, std::string& host, unsigned& port) {
    // A text containing more than one colon, such as a bare IPv6 address, is taken whole as the
    // host, with the default port.
    std::string s(text.ptr, static_cast<std::size_t>(text.slen));
    port = 3478;
    const auto colon = s.rfind(':');
    if (colon != std::string::npos && s.find(':') == colon) {
        // strtoul gives 0 for a non-numeric port such as abc, and the caller then refuses it.
        port = static_cast<unsigned>(std::strtoul(s.c_str() + colon + 1, nullptr, 10));
        s.resize(colon);
    }
    host = s;
}

// The published address through the STUN server; false when it cannot be had.
bool stunMappedAddress(pj_sock_t sock, const pj_str_t& server, pj_sockaddr* mapped) {
    std::string host;
    unsigned port = 0;
    splitHostPort(server, host, port);
    // Ports outside 1..65535, and an empty host, are refused before any request is sent.
    if (host.empty() || port == 0 || port > 65535) return false;
    pjstun_setting opt;
    pj_bzero(&opt, sizeof opt);
    opt.af = pj_AF_INET();
    // pj_str only points into host, so host must outlive the request.
    opt.srv1 = opt.srv2 = pj_str(host.data());
    opt.port1 = opt.port2 = static_cast<int>(port);
    pj_bzero(mapped, sizeof *mapped);
    // The request goes out from the bound socket itself, so the mapping found is the one for this
    // transport's own port.
    const pj_status_t status = pjstun_get_mapped_addr2(pjsua_get_pool_factory(), &opt, 1, &sock, &mapped->ipv4);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Error contacting STUN server", status);
        return false;
    }
    return true;
}

}  // namespace

pj_status_t sip_transport_create(pjsip_transport_type_e type, const sip_transport_config_t* cfg,
                                 pjsua_transport_id* p_id, const pj_str_t* stun_server) {
    PJ_ASSERT_RETURN(cfg, PJ_EINVAL);
    PJ_ASSERT_RETURN(type == PJSIP_TRANSPORT_UDP || type == PJSIP_TRANSPORT_UDP6, PJ_EINVAL);
    const int af = pjsip_transport_type_get_af(type);

    pj_sockaddr bind_addr;
    pj_status_t status;
    if (cfg->bound_addr.slen) {
        status = pj_sockaddr_init(af, &bind_addr, &cfg->bound_addr, static_cast<pj_uint16_t>(cfg->port));
        if (status != PJ_SUCCESS) {
            pjsua_perror(kThisFile, "Unable to resolve transport bound address", status);
            return status;
        }
    } else {
        // With no bound address, the socket binds to every interface; a configured port of 0 lets
        // the system pick one.
        pj_sockaddr_init(af, &bind_addr, nullptr, static_cast<pj_uint16_t>(cfg->port));
    }

    pj_sock_t sock = PJ_INVALID_SOCKET;
    status = pj_sock_socket(af, pj_SOCK_DGRAM() | pj_SOCK_CLOEXEC(), 0, &sock);
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "socket() error", status);
        return status;
    }
    status = pj_sock_bind(sock, &bind_addr, pj_sockaddr_get_len(&bind_addr));
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "bind() error", status);
        pj_sock_close(sock);
        return status;
    }
    pj_sockaddr bound;
    int bound_len = sizeof bound;
    // The port is read back after bind, because a configured port of 0 gets its real value only at
    // that point.
    status = pj_sock_getsockname(sock, &bound, &bound_len);
    if (status != PJ_SUCCESS) {
        pj_sock_close(sock);
        return status;
    }
    const pj_uint16_t port = pj_sockaddr_get_port(&bound);

    // The published address: the configured one, else STUN's, else the
    // bound address, else the host's.
    pj_sockaddr pub;
    pj_bzero(&pub, sizeof pub);
    bool have_pub = false;
    if (cfg->public_addr.slen) {
        status = pj_sockaddr_init(af, &pub, &cfg->public_addr, port);
        if (status != PJ_SUCCESS) {
            pjsua_perror(kThisFile, "Unable to resolve transport public address", status);
            pj_sock_close(sock);
            return status;
        }
        have_pub = true;
    } else if (stun_server && stun_server->slen && af == pj_AF_INET()) {
        have_pub = stunMappedAddress(sock, *stun_server, &pub);
    }
    if (!have_pub) {
        // A specific bound address is published as it is. With the any-address, the host's own IP
        // is published instead.
        if (pj_sockaddr_has_addr(&bind_addr)) {
            pj_sockaddr_cp(&pub, &bind_addr);
        } else if ((status = pj_gethostip(af, &pub)) != PJ_SUCCESS) {
            pjsua_perror(kThisFile, "Unable to get local host IP", status);
            pj_sock_close(sock);
            return status;
        }
        // In both fallbacks, the published port is the bound one.
        pj_sockaddr_set_port(&pub, port);
    }

    char host[PJ_INET6_ADDRSTRLEN];
    pj_sockaddr_print(&pub, host, sizeof host, 0);
    pjsip_host_port a_name;
    a_name.host = pj_str(host);
    a_name.port = pj_sockaddr_get_port(&pub);

    pjsip_transport* tp = nullptr;
    status = pjsip_compressed_transport_attach(pjsua_get_pjsip_endpt(), type, sock, &a_name,
                                               cfg->sip_compress ? sc::PJSIP_COMPRESS_DICT_KEY : 0, &tp);
    if (status != PJ_SUCCESS) {  // the socket went with the transport
        pjsua_perror(kThisFile, "Error creating SIP UDP transport", status);
        return status;
    }
    pjsua_transport_id id = PJSUA_INVALID_ID;
    status = pjsua_transport_register(tp, &id);
    if (status != PJ_SUCCESS) {
        // At this point the transport manager already holds the transport, so it is shut down
        // through the manager.
        pjsip_transport_shutdown(tp);
        return status;
    }
    if (p_id) *p_id = id;
    return PJ_SUCCESS;
}
