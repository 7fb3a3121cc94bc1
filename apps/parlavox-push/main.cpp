// parlavox-push: delivers one remote notification to a running Parlavox,
// as a push service would. The device is named by its token (looked up in
// the user's push registry), by its home, or by its socket; the payload is
// JSON, given as the last argument or on standard input. For a token whose
// program is not running, the payload is kept until it starts.
//
//   parlavox-push --token TOKEN [--registry DIR] ['{"aps":{"badge":1},"pn_type":"PN_TYPE_MISSED"}']
//   parlavox-push --home DIR < payload.json
//
// Exit status: 0 delivered or kept, 1 refused or not reachable, 2 wrong usage.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/services/push/push_client.h"
#include "platform/services/push/push_registry.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s (--token TOKEN [--registry DIR] | --home DIR | --socket PATH) [PAYLOAD]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string token, home, socket, registry, payload;
    bool havePayload = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* into = arg == "--token" ? &token
                            : arg == "--home" ? &home
                            : arg == "--socket" ? &socket
                            : arg == "--registry" ? &registry
                                                  : nullptr;
        if (into) {
            if (i + 1 >= argc) return usage(argv[0]);
            *into = argv[++i];
        } else if (!havePayload && (arg.empty() || arg[0] != '-')) {
            payload = arg;
            havePayload = true;
        } else {
            return usage(argv[0]);
        }
    }
    if (token.empty() + home.empty() + socket.empty() != 2) return usage(argv[0]);
    if (!havePayload) payload.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    pv::push::Delivery delivery;
    if (!token.empty()) {
        if (!registry.empty()) ::setenv("PARLAVOX_PUSH_DIR", registry.c_str(), 1);
        delivery = pv::push::deliverToToken(token, payload);
    } else {
        delivery = pv::push::deliver(home.empty() ? std::filesystem::path(socket)
                                                  : std::filesystem::path(home) / "Library" / "Push" / "push.sock",
                                     payload);
    }
    std::printf("%s\n", delivery.answer.c_str());
    return delivery.delivered || delivery.kept ? 0 : 1;
}
