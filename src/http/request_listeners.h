// Who hears a request's events: its delegate (with configurable selectors),
// its queue, its progress delegates and its blocks; and the summary the run
// keeps of them on the network thread, so that it only wakes the main thread
// for events somebody hears.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/value.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

class PVHTTPRequest;

// The optional messages a delegate may answer; a delegate says which ones it
// implements, as the platform asks before sending them.
enum class DelegateMessage {
    requestStarted,
    didReceiveResponseHeaders,
    willRedirectToURL,
    requestRedirected,
    requestFinished,
    requestFailed,
    didReceiveData,
    authenticationNeeded,
    proxyAuthenticationNeeded,
};

class PVHTTPRequestDelegate {
public:
    virtual ~PVHTTPRequestDelegate() = default;
    // The base bodies do nothing. The first time one of them runs for a
    // delegate's type, that type is known not to implement the message, and
    // later events of that kind are not sent to it: each one would wake the
    // main thread for nothing. (An override that calls the base body marks
    // its type the same way.)
    virtual void requestStarted(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestStarted); }
    virtual void didReceiveResponseHeaders(PVHTTPRequest&, const HttpHeaders&) {
        noteNotImplemented(DelegateMessage::didReceiveResponseHeaders);
    }
    virtual void willRedirectToURL(PVHTTPRequest&, const Url&) {}
    virtual void requestRedirected(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestRedirected); }
    virtual void requestFinished(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestFinished); }
    virtual void requestFailed(PVHTTPRequest&) { noteNotImplemented(DelegateMessage::requestFailed); }
    virtual void didReceiveData(PVHTTPRequest&, const Data&) {}
    virtual void authenticationNeededForRequest(PVHTTPRequest&) {}
    virtual void proxyAuthenticationNeededForRequest(PVHTTPRequest&) {}
    // The messages that change what the request does (data, redirect, credentials)
    // are sent only to delegates that answer for them.
    virtual bool respondsTo(DelegateMessage message) const {
        if (message == DelegateMessage::didReceiveData || message == DelegateMessage::willRedirectToURL ||
            message == DelegateMessage::authenticationNeeded || message == DelegateMessage::proxyAuthenticationNeeded)
            return false;
        return !isKnownNotToImplement(message);
    }

protected:
    void noteNotImplemented(DelegateMessage message) const;
    bool isKnownNotToImplement(DelegateMessage message) const;
};

class PVProgressDelegate {
public:
    virtual ~PVProgressDelegate() = default;
    virtual void didReceiveBytes(PVHTTPRequest&, std::int64_t) {}
    virtual void didSendBytes(PVHTTPRequest&, std::int64_t) {}
    virtual void incrementDownloadSizeBy(PVHTTPRequest&, std::int64_t) {}
    virtual void incrementUploadSizeBy(PVHTTPRequest&, std::int64_t) {}
    virtual void setProgress(float) {}
};

// What a request's queue is: a listener for both protocols (the network queue).
class PVRequestQueueListener : public PVHTTPRequestDelegate, public PVProgressDelegate {};

// A selector: which delegate method an event is sent to.
using RequestSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&);
using HeadersSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const HttpHeaders&);
using RedirectSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const Url&);
using DataSelector = void (PVHTTPRequestDelegate::*)(PVHTTPRequest&, const Data&);

using BasicBlock = std::function<void()>;
using HeadersBlock = std::function<void(const HttpHeaders&)>;
using DataBlock = std::function<void(const Data&)>;
using ProgressBlock = std::function<void(std::uint64_t size, std::uint64_t total)>;
using SizeBlock = std::function<void(std::int64_t size)>;

// The listeners themselves: kept by the request, on the thread that owns it.
struct RequestListeners {
    PVHTTPRequestDelegate* delegate = nullptr;
    std::shared_ptr<PVRequestQueueListener> queue;
    PVProgressDelegate* uploadProgressDelegate = nullptr;
    PVProgressDelegate* downloadProgressDelegate = nullptr;

    RequestSelector didStartSelector = &PVHTTPRequestDelegate::requestStarted;
    HeadersSelector didReceiveResponseHeadersSelector = &PVHTTPRequestDelegate::didReceiveResponseHeaders;
    RedirectSelector willRedirectSelector = &PVHTTPRequestDelegate::willRedirectToURL;
    RequestSelector didFinishSelector = &PVHTTPRequestDelegate::requestFinished;
    RequestSelector didFailSelector = &PVHTTPRequestDelegate::requestFailed;
    DataSelector didReceiveDataSelector = &PVHTTPRequestDelegate::didReceiveData;

    BasicBlock startedBlock, completionBlock, failureBlock, requestRedirectedBlock;
    BasicBlock authenticationNeededBlock, proxyAuthenticationNeededBlock;
    HeadersBlock headersReceivedBlock;
    DataBlock dataReceivedBlock;
    ProgressBlock bytesReceivedBlock, bytesSentBlock;
    SizeBlock downloadSizeIncrementedBlock, uploadSizeIncrementedBlock;

    // Whether the delegate answers a message through its selector.
    bool delegateAnswers(DelegateMessage message) const;
    // The delegate, or the queue when there is none, answers a challenge.
    bool asksForCredentials(bool proxy) const;
    // Moves every block out (to be released on the main thread).
    std::vector<std::function<void()>> takeBlocks();
};

// What the run knows of the listeners: which events anybody hears.
struct ListenerSummary {
    bool started = false;
    bool headers = false;
    bool redirected = false;
    bool willRedirect = false;  // the delegate or the queue decides where redirects go
    bool finished = false;
    bool failed = false;
    bool data = false;          // the body goes to the delegate or a block, not into memory
    bool progress = false;
    bool credentials = false;   // the delegate, queue or a block answers a server's challenge
    bool proxyCredentials = false;

    static ListenerSummary of(const RequestListeners& listeners);
};

}  // namespace pv
