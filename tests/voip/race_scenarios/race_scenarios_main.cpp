// voip-race-scenarios: races and lock cycles that code of ours takes part in
// through the SIP stack, each run alone in a process of its own, for the
// race checker's filter to let through (ThreadSanitizer builds only; the
// runtime reports them and exits with its own status).
//
//   voip-race-scenarios jitter-buffer     two threads of ours use one jitter
//                                         buffer without its owner's mutex
//   voip-race-scenarios lock-around-dial  a lock of ours held around a dial,
//                                         and the stack's lock held while the
//                                         stack takes ours
//   voip-race-scenarios codec-lock-cycle  a codec of ours takes the user
//                                         agent's lock under the codec
//                                         manager's, which a dial takes under
//                                         the user agent's
//   voip-race-scenarios log-decoration    a thread of ours sets the log's
//                                         decoration while another logs
//
// It prints "done" when the scenario ran to its end. PARLAVOX_HOME names the
// home the stack's settings live in.
#include <pjlib.h>
#include <pjmedia/codec.h>
#include <pjmedia/jbuf.h>
#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/value.h"
#include "platform/audio/audio_unit.h"
#include "platform/services/user_defaults.h"
#include "voip/bridge_internal.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_threads.h"
#include "voip/stack_defaults.h"

namespace {

constexpr int kFrames = 50;

// A thread of ours the stack knows.
class RegisteredThread {
public:
    explicit RegisteredThread(const char* name) { pj_thread_register(name, desc_, &thread_); }

private:
    pj_thread_desc desc_{};
    pj_thread_t* thread_ = nullptr;
};

// The stream's receive side puts and its play side reads the state, both
// under the stream's jitter-buffer mutex; here neither takes it.
bool jitterBuffer() {
    if (pj_init() != PJ_SUCCESS) return false;
    pj_caching_pool cache;
    pj_caching_pool_init(&cache, &pj_pool_factory_default_policy, 0);
    pj_pool_t* pool = pj_pool_create(&cache.factory, "race-jb", 4000, 4000, nullptr);
    pjmedia_jbuf* jb = nullptr;
    const pj_str_t name = pj_str(const_cast<char*>("race-jb"));
    bool made = pool && pjmedia_jbuf_create(pool, &name, 40, 20, kFrames, &jb) == PJ_SUCCESS;
    if (made) {
        std::thread receiver([jb] {
            RegisteredThread registered("race-rx");
            char frame[40] = {};
            for (int seq = 0; seq < kFrames; ++seq) pjmedia_jbuf_put_frame2(jb, frame, sizeof frame, 0, seq, nullptr);
        });
        std::thread player([jb] {
            RegisteredThread registered("race-play");
            pjmedia_jb_state state;
            for (int i = 0; i < kFrames; ++i) pjmedia_jbuf_get_state(jb, &state);
        });
        receiver.join();
        player.join();
        made = pjmedia_jbuf_destroy(jb) == PJ_SUCCESS;
    }
    if (pool) pj_pool_release(pool);
    pj_caching_pool_destroy(&cache);
    pj_shutdown();
    return made;
}

// The stack started as the phone starts it (its peer a port nothing
// answers on), with its line added on the SIP worker as the phone adds it;
// ended with the object.
class RunningStack {
public:
    RunningStack() {
        pv::audio::useFileBackend({});
        pv::UserDefaults::standard().registerDefaults(pv::Dictionary{
            {"username", "1001"},
            {"password", "secret"},
            {"cmServer", "127.0.0.1:9"},
            {"boundAddr", "127.0.0.1"},
            {"localPort", 0},
            {"rtpPort", 0},
            {"regTimeout", 300},
            {"kaInterval", 0},
            {"logLevel", 0},
            {"enableG711u", true},
        });
        pv::setSipAppDelegate(&delegate_);
        config_ = delegate_.pjsipConfig();
        if (sip_startup(config_) != PJ_SUCCESS) return;
        started_ = true;
        pjsua_acc_config cfg;
        sip_acc_config_default(&cfg);
        cfg.id = pj_str(const_cast<char*>("sip:1001@127.0.0.1"));
        cfg.rtp_cfg = sip_rtp_config();
        cfg.transport_id = 0;
        pv::sip_threads::runOnWorker([&] { return pjsua_acc_add(&cfg, PJ_TRUE, &account_); });
    }
    ~RunningStack() {
        if (started_) sip_cleanup(config_);
        pv::setSipAppDelegate(nullptr);
    }
    RunningStack(const RunningStack&) = delete;
    RunningStack& operator=(const RunningStack&) = delete;

    // The line, once the stack runs; PJSUA_INVALID_ID otherwise.
    pjsua_acc_id account() const { return account_; }

private:
    pv::SipAppDelegate delegate_;
    app_config_t* config_ = nullptr;
    bool started_ = false;
    pjsua_acc_id account_ = PJSUA_INVALID_ID;
};

// A group lock of ours on a socket of an ioqueue of ours: the ioqueue takes
// it to queue a read. Held around a dial (which takes the user agent's
// lock), and taken by the ioqueue while the user agent's lock is held: a
// cycle no code of the stack closes by itself.
bool lockAroundDial() {
    RunningStack stack;
    if (stack.account() == PJSUA_INVALID_ID) return false;
    pj_pool_t* pool = pjsua_pool_create("race-dial", 1000, 1000);
    pj_grp_lock_t* ours = nullptr;
    pj_ioqueue_t* ioqueue = nullptr;
    pj_sock_t sock = PJ_INVALID_SOCKET;
    pj_ioqueue_key_t* key = nullptr;
    bool ran = pool && pj_grp_lock_create(pool, nullptr, &ours) == PJ_SUCCESS &&
               pj_ioqueue_create(pool, 4, &ioqueue) == PJ_SUCCESS &&
               pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &sock) == PJ_SUCCESS;
    if (ran) {
        pj_ioqueue_callback callbacks;
        pj_bzero(&callbacks, sizeof callbacks);
        ran = pj_ioqueue_register_sock2(pool, ioqueue, sock, ours, nullptr, &callbacks, &key) == PJ_SUCCESS;
    }
    if (ran) {
        pjsua_call_id call = PJSUA_INVALID_ID;
        pj_grp_lock_acquire(ours);
        ran = sip_dial_with_uri(stack.account(), "sip:1002@127.0.0.1:9", "addr:1", &call) == PJ_SUCCESS;
        pj_grp_lock_release(ours);

        pj_ioqueue_op_key_t op;
        pj_ioqueue_op_key_init(&op, sizeof op);
        char buffer[64];
        pj_ssize_t size = sizeof buffer;
        PJSUA_LOCK();
        pj_ioqueue_recv(key, &op, buffer, &size, PJ_IOQUEUE_ALWAYS_ASYNC);
        PJSUA_UNLOCK();
        sip_hangup(&call);
    }
    if (key)
        pj_ioqueue_unregister(key);
    else if (sock != PJ_INVALID_SOCKET)
        pj_sock_close(sock);
    if (ioqueue) pj_ioqueue_destroy(ioqueue);
    if (pool) pj_pool_release(pool);
    return ran;
}

// A codec of ours whose default settings take the user agent's lock (it
// asks for the list of calls). The codec manager asks for them under its
// own lock, and a dial asks the codec manager under the user agent's: a
// cycle through two of the stack's own locks, each taken inside the stack,
// that the stack never closes by itself.
namespace locking_codec {

constexpr pj_uint8_t kPayloadType = 120;

pj_status_t testAlloc(pjmedia_codec_factory*, const pjmedia_codec_info* info) {
    return info->pt == kPayloadType ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t defaultAttr(pjmedia_codec_factory*, const pjmedia_codec_info* info, pjmedia_codec_param* attr) {
    pjsua_call_id calls[PJSUA_MAX_CALLS];
    unsigned count = PJ_ARRAY_SIZE(calls);
    pjsua_enum_calls(calls, &count);
    pj_bzero(attr, sizeof *attr);
    attr->info.clock_rate = 8000;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = attr->info.max_bps = 64000;
    attr->info.frm_ptime = 20;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = info->pt;
    attr->setting.frm_per_pkt = 1;
    return PJ_SUCCESS;
}

pj_status_t enumInfo(pjmedia_codec_factory*, unsigned* count, pjmedia_codec_info codecs[]) {
    if (*count < 1) return PJ_ETOOSMALL;
    pj_bzero(&codecs[0], sizeof codecs[0]);
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].pt = kPayloadType;
    codecs[0].encoding_name = pj_str(const_cast<char*>("RACE"));
    codecs[0].clock_rate = 8000;
    codecs[0].channel_cnt = 1;
    *count = 1;
    return PJ_SUCCESS;
}

pj_status_t allocCodec(pjmedia_codec_factory*, const pjmedia_codec_info*, pjmedia_codec**) {
    return PJMEDIA_CODEC_EFAILED;
}
pj_status_t deallocCodec(pjmedia_codec_factory*, pjmedia_codec*) { return PJ_SUCCESS; }
pj_status_t destroy() { return PJ_SUCCESS; }

pjmedia_codec_factory_op ops = {&testAlloc, &defaultAttr, &enumInfo, &allocCodec, &deallocCodec, &destroy};

}  // namespace locking_codec

bool codecLockCycle() {
    RunningStack stack;
    if (stack.account() == PJSUA_INVALID_ID) return false;
    pjmedia_codec_mgr* codecs = pjmedia_endpt_get_codec_mgr(pjsua_get_pjmedia_endpt());
    pjmedia_codec_factory factory;
    pj_bzero(&factory, sizeof factory);
    pj_list_init(&factory);
    factory.op = &locking_codec::ops;
    if (!codecs || pjmedia_codec_mgr_register_factory(codecs, &factory) != PJ_SUCCESS) return false;
    // The dial offers the codec: the codec manager's lock under the user agent's.
    pjsua_call_id call = PJSUA_INVALID_ID;
    bool ran = sip_dial_with_uri(stack.account(), "sip:1002@127.0.0.1:9", "addr:1", &call) == PJ_SUCCESS;
    // The user agent's lock under the codec manager's.
    pjmedia_codec_info info;
    unsigned count = 1;
    ran = ran && locking_codec::enumInfo(&factory, &count, &info) == PJ_SUCCESS;
    pjmedia_codec_param param;
    ran = ran && pjmedia_codec_mgr_get_default_param(codecs, &info, &param) == PJ_SUCCESS;
    sip_hangup(&call);
    pjmedia_codec_mgr_unregister_factory(codecs, &factory);
    return ran;
}

void discardLine(int, const char*, int) {}

// A thread of ours sets the log's decoration while another logs: a pair
// the stack has with itself as it sets up its log, entered here by a call
// that makes nothing safe.
bool logDecoration() {
    if (pj_init() != PJ_SUCCESS) return false;
    pj_log_set_log_func(&discardLine);
    pj_log_set_level(3);
    std::thread decorator([] {
        RegisteredThread registered("race-decor");
        for (int i = 0; i < kFrames; ++i) pj_log_set_decor(i % 2 ? PJ_LOG_HAS_TIME : PJ_LOG_HAS_SENDER);
    });
    std::thread logger([] {
        RegisteredThread registered("race-log");
        for (int i = 0; i < kFrames; ++i) PJ_LOG(3, ("race-log", "line %d", i));
    });
    decorator.join();
    logger.join();
    pj_shutdown();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc == 2 ? argv[1] : "";
    bool ran = false;
    if (scenario == "jitter-buffer")
        ran = jitterBuffer();
    else if (scenario == "lock-around-dial")
        ran = lockAroundDial();
    else if (scenario == "codec-lock-cycle")
        ran = codecLockCycle();
    else if (scenario == "log-decoration")
        ran = logDecoration();
    else {
        std::fprintf(stderr, "usage: %s jitter-buffer | lock-around-dial | codec-lock-cycle | log-decoration\n",
                     argv[0]);
        return 2;
    }
    std::puts(ran ? "done" : "failed");
    return ran ? 0 : 1;
}
