// The events of a request reaching its listeners, on the thread that owns
// the request (the main thread): the delegate through its selector, then the
// block, then the queue. Each reads the listeners as they are when it runs,
// so one cleared meanwhile hears nothing.
#pragma once

#include <cstdint>

#include "core/value.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

class PVHTTPRequest;

class RequestEvents {
public:
    static void started(PVHTTPRequest& request);
    static void redirected(PVHTTPRequest& request);
    static void headers(PVHTTPRequest& request, const HttpHeaders& headers);
    static void willRedirect(PVHTTPRequest& request, const Url& url);
    static void finished(PVHTTPRequest& request);
    static void failed(PVHTTPRequest& request);
    static void data(PVHTTPRequest& request, const Data& data);
    static void askForCredentials(PVHTTPRequest& request, bool proxy);

    // Progress: amounts to the queue and the progress delegate, the indicator
    // set to progress of total, and the block.
    static void sentBytes(PVHTTPRequest& request, std::int64_t amount, std::uint64_t progress, std::uint64_t total,
                          std::uint64_t blockTotal);
    static void receivedBytes(PVHTTPRequest& request, std::int64_t amount, std::uint64_t progress, std::uint64_t total);
    static void uploadSizeIncremented(PVHTTPRequest& request, std::int64_t amount);
    static void downloadSizeIncremented(PVHTTPRequest& request, std::int64_t amount);
    static void uploadProgressTakenBack(PVHTTPRequest& request, std::int64_t amount, std::uint64_t postLength);
    static void uploadIndicatorReset(PVHTTPRequest& request);
    static void downloadIndicatorReset(PVHTTPRequest& request);
};

}  // namespace pv
