// Settling a request's proxy before each attempt: the caller's, the device's
// settings, or what a proxy script answers, read from a file or fetched by a
// second request first.
#include <filesystem>
#include <fstream>

#include "http/http_request_internal.h"
#include "platform/network/proxy_auto_config.h"

namespace pv {

namespace {

// Hears the script request on the network thread and hands it back.
class PacFetchDelegate : public PVHTTPRequestDelegate {
public:
    explicit PacFetchDelegate(std::function<void(PVHTTPRequest&)> done) : done_(std::move(done)) {}
    // Success and failure both go to the same callback, which tells them apart by the request's
    // error.
    void requestFinished(PVHTTPRequest& r) override { done_(r); }
    void requestFailed(PVHTTPRequest& r) override { done_(r); }

private:
    std::function<void(PVHTTPRequest&)> done_;
};

// Tries UTF-8 first, then Latin-1. It gives nullopt only when both decoders refuse.
std::optional<std::string> decodeScript(const Data& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto s = decodeString(text, NSUTF8StringEncoding)) return s;
    return decodeString(text, NSISOLatin1StringEncoding);
}

// Direct choices are skipped, so an empty list means connecting directly. Entries from the
// environment never carry a script URL.
std::optional<std::vector<PVHTTPRequest::ProxyEntry>> environmentProvider(const Url& url) {
    std::vector<PVHTTPRequest::ProxyEntry> out;
    for (const auto& c : environmentProxiesForURL(url)) {
        if (c.kind == ProxyChoice::Kind::Direct) continue;
        out.push_back({c.kind == ProxyChoice::Kind::Socks ? kProxyTypeSOCKS : kProxyTypeHTTP, c.host, c.port, std::nullopt});
    }
    return out;
}

}  // namespace

// Returns true when the request can go ahead now. Returns false when it has been failed, or when
// startRequest will be called later after a script. A script request itself, and a request with a
// host or port already set, keep what they have, so a script request never looks up a proxy of its
// own.
bool PVHTTPRequest::configureProxies() {
    if (isPACFileRequest() || proxyHost() || proxyPort() != 0) return true;
    if (PACurl()) {
        fetchPACFile();
        return false;
    }
    // The provider is copied under settingsMutex and then called without the lock, so a slow
    // provider does not block settings changes.
    SystemProxyProvider provider;
    {
        std::lock_guard lock(httpClass().settingsMutex);
        provider = httpClass().proxyProvider;
    }
    const auto list = provider ? provider(url_) : environmentProvider(url_);
    // nullopt from the provider means the lookup failed, which fails the request. An empty list
    // means no proxy.
    if (!list) {
        readStream_.reset();
        failWithError(requestError(InternalErrorWhileBuildingRequestType,
                                   "Unable to obtain information on proxy servers needed for request"));
        return false;
    }
    if (list->empty()) return true;
    const ProxyEntry& first = list->front();
    // Only the first entry is used. If it names a script, the URL is stored and fetched, and the
    // request resumes through startRequest.
    if (first.pacURL) {
        setPACurl(first.pacURL);
        fetchPACFile();
        return false;
    }
    // An entry with no type or host is treated as connecting directly.
    if (first.type.empty() || first.host.empty()) return true;
    setProxyHost(first.host);
    setProxyPort(first.port);
    setProxyType(first.type);
    return true;
}

void PVHTTPRequest::applyProxyToStream(HttpReadStream& stream) {
    // A missing type defaults to HTTP, and any type other than SOCKS is handled as HTTP. A missing
    // host becomes "".
    std::string type = proxyType().value_or(kProxyTypeHTTP);
    StreamProxy proxy;
    proxy.type = type == kProxyTypeSOCKS ? StreamProxy::Type::Socks : StreamProxy::Type::Http;
    proxy.host = proxyHost().value_or("");
    proxy.port = proxyPort();
    stream.setProxy(proxy);
}

void PVHTTPRequest::fetchPACFile() {
    const Url pac = *PACurl();
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    if (pac.isFile()) {
        // A script that cannot be read leaves the request without a proxy.
        std::optional<std::string> script;
        const std::string path = pac.decodedPath();
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            std::ifstream in(path, std::ios::binary);
            Data bytes;
            std::vector<char> buf(16384);
            // Reads in 16 KiB chunks until end of file or until 4u<<20 bytes (4 MiB) have been
            // reached. The last chunk can push the total up to 16 KiB past that. Only bad() (an
            // I/O error), not end of file, discards the script.
            while (in && bytes.size() < (4u << 20)) {
                in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                bytes.insert(bytes.end(), buf.data(), buf.data() + in.gcount());
            }
            if (!in.bad()) script = decodeScript(bytes);
        }
        runPACScript(script, [self] { self->startRequest(); });
        return;
    }
    const std::string scheme = toLower(pac.scheme());
    // A script URL with any scheme other than file, http or https is ignored, and the request
    // starts without a proxy.
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto pacRequest = PVHTTPRequest::requestWithURL(pac);
    // Marking the request as a script request makes its own configureProxies return true at once.
    // Its time-out matches the owner's.
    pacRequest->setIsPACFileRequest(true);
    pacRequest->setTimeOutSeconds(timeOutSeconds());
    // In synchronous mode the script is fetched inline. A failed fetch or an empty body gives no
    // script, and the request goes direct.
    if (isSynchronous()) {
        pacRequest->startSynchronous();
        std::optional<std::string> script;
        if (!pacRequest->error())
            if (auto data = pacRequest->responseData()) script = decodeScript(*data);
        runPACScript(script, [self] { self->startRequest(); });
        return;
    }
    PACFileRequest_ = pacRequest;
    pacRequest->setQueuePriority(4);
    // The listener holds only a weak pointer, so the script request does not keep its owner alive.
    // setDelegate gets a raw pointer, so the listener is owned by pacKeepAlive_.
    std::weak_ptr<PVHTTPRequest> weak = self;
    auto listener = std::make_shared<PacFetchDelegate>([weak](PVHTTPRequest& r) {
        if (auto owner = weak.lock()) owner->finishedDownloadingPACFile(r);
    });
    pacRequest->setDelegate(listener.get());
    pacKeepAlive_ = listener;  // lives while the script request may report
    {
        std::lock_guard lock(httpClass().connectionsLock);
        // The queue gets one extra slot while the script request runs, so that request has room of
        // its own. finishedDownloadingPACFile takes the slot back.
        sharedQueue().setMaxConcurrentOperationCount(sharedQueue().maxConcurrentOperationCount() + 1);
    }
    pacRequest->startAsynchronous();
}

void PVHTTPRequest::finishedDownloadingPACFile(PVHTTPRequest& pacRequest) {
    std::optional<std::string> script;
    if (!pacRequest.error())
        if (auto data = pacRequest.responseData()) script = decodeScript(*data);
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    // The remaining work runs on the owner's run loop under cancelledLock_. The slot is given back
    // before cancellation is checked, so it is returned even when the owner was cancelled or
    // failed meanwhile.
    runLoop().post([self, script] {
        std::lock_guard lock(self->cancelledLock_);
        {
            std::lock_guard connections(httpClass().connectionsLock);
            sharedQueue().setMaxConcurrentOperationCount(sharedQueue().maxConcurrentOperationCount() - 1);
        }
        self->PACFileRequest_.reset();
        if (self->cancelled_ || self->error()) return;
        self->runPACScript(script, [self] { self->startRequest(); });
    });
}

void PVHTTPRequest::runPACScript(const std::optional<std::string>& script, std::function<void()> then) {
    // With no script the request continues with no proxy set.
    if (!script) {
        then();
        return;
    }
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    // Gives the script the request's time-out, clamped to 0.5–5 s. A time-out of 10 allows 5000
    // ms, 2 allows 2000 ms, and 0.2 allows 500 ms.
    const double limit = std::max(0.5, std::min(timeOutSeconds(), 5.0));
    evaluateProxyAutoConfig(runLoop(), *script, url_, std::chrono::milliseconds(static_cast<long>(limit * 1000)),
                            [self, then](std::optional<std::vector<ProxyChoice>> choices) {
                                std::lock_guard lock(self->cancelledLock_);
                                // A cancelled or failed request stops here, and then is never
                                // called.
                                if (self->cancelled_ || self->error()) return;
                                // Only the first choice counts. A failed evaluation, an empty list
                                // or a DIRECT choice leaves the proxy unset and continues.
                                if (choices && !choices->empty()) {
                                    const ProxyChoice& first = choices->front();
                                    if (first.kind != ProxyChoice::Kind::Direct) {
                                        self->setProxyHost(first.host);
                                        self->setProxyPort(first.port);
                                        self->setProxyType(std::string(first.kind == ProxyChoice::Kind::Socks
                                                                           ? kProxyTypeSOCKS
                                                                           : kProxyTypeHTTP));
                                    }
                                }
                                then();
                            });
}

}  // namespace pv
