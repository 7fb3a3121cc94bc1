// The SIP stack's datagram transport for the call manager: a UDP transport of
// our own whose every outgoing message (keep-alives included) passes the
// compressor in the transport's compress_mode, and whose every incoming
// datagram is turned back into plain SIP whatever form it came in.
#pragma once

#include <pjsua-lib/pjsua.h>

#include "voip/app_config.h"

// The pjsip side of the compressor. init/deinit bracket a transport's life;
// compress transforms a transmit buffer in place (moving its end);
// decompress replaces a received packet by the message it carries and fails
// with PJSIP_EMSGTOOLONG when that would not fit the packet buffer.
pj_status_t pjsip_compressor_init(pjsip_endpoint* endpt);
pj_status_t pjsip_compressor_deinit(pjsip_endpoint* endpt);
pj_status_t pjsip_compressor_compress(pjsip_tx_data* tdata, pj_uint32_t mode);
pj_status_t pjsip_compressor_decompress(pjsip_rx_data* rdata);

// Attaches the transport to a bound datagram socket, published as a_name,
// and registers it with the endpoint's transport manager. type is
// PJSIP_TRANSPORT_UDP or PJSIP_TRANSPORT_UDP6. The transport owns the socket
// from here on, also when attaching fails.
pj_status_t pjsip_compressed_transport_attach(pjsip_endpoint* endpt, pjsip_transport_type_e type, pj_sock_t sock,
                                              const pjsip_host_port* a_name, pj_uint32_t compress_mode,
                                              pjsip_transport** p_transport);

// The sending mode of a transport made by this file (0 for any other).
pj_uint32_t pjsip_transport_compress_mode(const pjsip_transport* transport);

// Creates the SIP transport of the running stack from the configuration
// (port, bound and public address; the published address from the STUN
// server, "host" or "host:port", when one is given and no public address is) and registers it with pjsua.
// It sends the dictionary form when cfg->sip_compress is non-zero, plain SIP
// otherwise, and understands every form on receipt.
pj_status_t sip_transport_create(pjsip_transport_type_e type, const sip_transport_config_t* cfg,
                                 pjsua_transport_id* p_id, const pj_str_t* stun_server = nullptr);
