// Settling a request's proxy before each attempt: the caller's, the device's
// settings, or what a proxy script answers, read from a file or fetched by a
// second request first.
#include "http/http_request_internal.h"
#include "http/request_run.h"
#include "platform/network/proxy_auto_config.h"

namespace pv {

namespace {

constexpr std::size_t kPACReadSize = 16384;
constexpr std::size_t kPACLargest = 4u << 20;

// Hears the script request on the network thread and hands it back.
class PacFetchDelegate : public PVHTTPRequestDelegate {
public:
    explicit PacFetchDelegate(std::function<void(PVHTTPRequest&)> done) : done_(std::move(done)) {}
    void requestFinished(PVHTTPRequest& r) override { done_(r); }
    void requestFailed(PVHTTPRequest& r) override { done_(r); }

private:
    std::function<void(PVHTTPRequest&)> done_;
};

// Reads the script file as its stream says bytes come, then hands it back.
class PacFileReader : public NSStreamDelegate {
public:
    using Done = std::function<void(std::optional<Data>)>;
    explicit PacFileReader(Done done) : done_(std::move(done)) {}
    void stream(NSInputStream& s, NSStreamEvent event) override {
        if (event == NSStreamEventHasBytesAvailable) {
            std::uint8_t buffer[kPACReadSize];
            const long n = s.read(buffer, sizeof buffer);
            if (n > 0) data_.insert(data_.end(), buffer, buffer + n);
            if (data_.size() > kPACLargest) end(std::nullopt);
        } else if (event == NSStreamEventEndEncountered) {
            end(std::move(data_));
        } else if (event == NSStreamEventErrorOccurred) {
            end(std::nullopt);
        }
    }
    void end(std::optional<Data> data) {
        if (auto done = std::exchange(done_, nullptr)) done(std::move(data));
    }

private:
    Done done_;
    Data data_;
};

// UTF-8, else ISO Latin-1.
std::optional<std::string> decodeScript(const Data& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto s = decodeString(text, NSUTF8StringEncoding)) return s;
    return decodeString(text, NSISOLatin1StringEncoding);
}

// The request's proxy type for a proxy that settings or a script name.
const char* proxyTypeOf(ProxyChoice::Kind kind) {
    switch (kind) {
        case ProxyChoice::Kind::Socks: return kProxyTypeSOCKS;
        case ProxyChoice::Kind::Socks4: return kProxyTypeSOCKS4;
        case ProxyChoice::Kind::Http:
        case ProxyChoice::Kind::Direct: break;
    }
    return kProxyTypeHTTP;
}

std::optional<std::vector<PVHTTPRequest::ProxyEntry>> environmentProvider(const Url& url) {
    std::vector<PVHTTPRequest::ProxyEntry> out;
    for (const auto& c : environmentProxiesForURL(url)) {
        if (c.kind == ProxyChoice::Kind::Direct) continue;
        out.push_back({proxyTypeOf(c.kind), c.host, c.port, std::nullopt});
    }
    return out;
}

}  // namespace

// Whether the request may go on now; otherwise it goes on by itself once
// its proxy script is handled (or it has failed).
bool RequestRun::configureProxies() {
    if (options_.isPACFileRequest || options_.proxyHost || options_.proxyPort != 0) return true;
    if (options_.PACurl) {
        fetchPACFile();
        return false;
    }
    PVHTTPRequest::SystemProxyProvider provider;
    {
        std::lock_guard lock(httpClass().settingsMutex);
        provider = httpClass().proxyProvider;
    }
    const auto list = provider ? provider(options_.url) : environmentProvider(options_.url);
    if (!list) {
        destroySession();
        failWithError(requestError(InternalErrorWhileBuildingRequestType,
                                   "Unable to obtain information on proxy servers needed for request"));
        return false;
    }
    if (list->empty()) return true;
    const auto& first = list->front();
    if (first.pacURL) {
        options_.PACurl = first.pacURL;
        fetchPACFile();
        return false;
    }
    if (first.type.empty() || first.host.empty()) return true;
    options_.proxyHost = first.host;
    options_.proxyPort = first.port;
    options_.proxyType = first.type;
    return true;
}

void RequestRun::fetchPACFile() {
    const Url pac = *options_.PACurl;
    if (pac.isFile()) {
        readPACFile(pac.decodedPath());
        return;
    }
    const std::string scheme = toLower(pac.scheme());
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto pacRequest = PVHTTPRequest::requestWithURL(pac);
    pacRequest->setIsPACFileRequest(true);
    pacRequest->setTimeOutSeconds(options_.timeOutSeconds);
    if (options_.isSynchronous) {
        pacRequest->startSynchronous();
        std::optional<std::string> script;
        if (!pacRequest->error())
            if (auto data = pacRequest->responseData()) script = decodeScript(*data);
        runPACScript(script);
        return;
    }
    PACFileRequest_ = pacRequest;
    pacRequest->setQueuePriority(4);
    std::weak_ptr<RequestRun> weak = weak_from_this();
    pacListener_ = std::make_shared<PacFetchDelegate>([weak](PVHTTPRequest& r) {
        if (auto run = weak.lock()) run->finishedDownloadingPACFile(r);
    });
    pacRequest->setDelegate(pacListener_.get());
    // The script's request runs beside this one, which keeps its place.
    auto& queue = PVHTTPRequest::sharedQueue();
    queue.setMaxConcurrentOperationCount(queue.maxConcurrentOperationCount() + 1);
    pacRequest->startAsynchronous();
}

// A script file is read through a stream on this loop, within the time-out;
// one that cannot be read, or takes too long, leaves the request without a proxy.
void RequestRun::readPACFile(const std::string& path) {
    PACFileData_.clear();
    PACFileReadStream_ = NSInputStream::inputStreamWithFileAtPath(path);
    std::weak_ptr<RequestRun> weak = weak_from_this();
    auto reader = std::make_shared<PacFileReader>([weak](std::optional<Data> data) {
        auto run = weak.lock();
        if (!run || !run->PACFileReadStream_) return;
        if (run->pacTimer_) {
            run->pacTimer_->invalidate();
            run->pacTimer_.reset();
        }
        auto stream = std::move(run->PACFileReadStream_);
        stream->setDelegate(nullptr);
        stream->removeFromRunLoop(run->loop_, run->options_.runLoopMode);
        stream->close();
        std::optional<std::string> script;
        if (data) script = decodeScript(*data);
        run->runPACScript(script);
    });
    pacStreamListener_ = reader;
    PACFileReadStream_->setDelegate(reader.get());
    PACFileReadStream_->scheduleInRunLoop(loop_, options_.runLoopMode);
    PACFileReadStream_->open();
    pacTimer_ = Timer::scheduled(loop_,
                                 std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(options_.timeOutSeconds)),
                                 false, [reader](Timer&) { reader->end(std::nullopt); });
}

void RequestRun::finishedDownloadingPACFile(PVHTTPRequest& pacRequest) {
    std::optional<std::string> script;
    if (!pacRequest.error())
        if (auto data = pacRequest.responseData()) script = decodeScript(*data);
    auto& queue = PVHTTPRequest::sharedQueue();
    queue.setMaxConcurrentOperationCount(queue.maxConcurrentOperationCount() - 1);
    PACFileRequest_.reset();
    if (cancelled_ || result_.error || finished_) return;
    runPACScript(script);
}

// The script's first answer for the URL becomes the request's proxy; nothing
// changes when it fails or answers nothing. Then the attempt starts.
void RequestRun::runPACScript(const std::optional<std::string>& script) {
    if (!script) {
        startRequest();
        return;
    }
    const double limit = std::max(0.5, std::min(options_.timeOutSeconds, 5.0));
    std::weak_ptr<RequestRun> weak = weak_from_this();
    evaluateProxyAutoConfig(loop_, *script, options_.url, std::chrono::milliseconds(static_cast<long>(limit * 1000)),
                            [weak](std::optional<std::vector<ProxyChoice>> choices) {
                                auto run = weak.lock();
                                if (!run || run->cancelled_ || run->result_.error || run->finished_) return;
                                if (choices && !choices->empty() && choices->front().kind != ProxyChoice::Kind::Direct) {
                                    const ProxyChoice& first = choices->front();
                                    run->options_.proxyHost = first.host;
                                    run->options_.proxyPort = first.port;
                                    run->options_.proxyType = std::string(proxyTypeOf(first.kind));
                                }
                                run->startRequest();
                            });
}

}  // namespace pv
