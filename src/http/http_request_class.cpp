// Class-level settings of the request class: the shared queue, the network
// thread, time-out and user agent, the network activity indicator,
// bandwidth throttling and the reachability it follows.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/reachability.h"
#include "core/crypto.h"
#include "core/log.h"
#include "http/connection_pool.h"
#include "platform/services/network_activity_indicator.h"
#include "platform/services/bundle.h"
#include "platform/services/device.h"

namespace pv {

// Builds the shared state on first call. A function-local static is initialized only once even
// when threads race. It is allocated with new and never deleted, so code on the detached network
// thread can still reach it while the process exits. The shared queue starts with room for 4
// concurrent operations.
HttpClassState& httpClass() {
    static auto* state = [] {
        auto* s = new HttpClassState;
        s->sharedQueue = OperationQueue::create();
        s->sharedQueue->setMaxConcurrentOperationCount(4);
        return s;
    }();
    return *state;
}

// Each shared error is built once on first use and returned by reference, so all callers see the
// same object. Like the class state, it is never freed, so it stays valid during static
// destruction.
const Error& PVRequestTimedOutError() {
    static const auto* e = new Error(requestError(RequestTimedOutErrorType, "The request timed out"));
    return *e;
}
const Error& PVAuthenticationError() {
    static const auto* e = new Error(requestError(AuthenticationErrorType, "Authentication needed"));
    return *e;
}
const Error& PVRequestCancelledError() {
    static const auto* e = new Error(requestError(RequestCancelledErrorType, "The request was cancelled"));
    return *e;
}
const Error& PVUnableToCreateRequestError() {
    static const auto* e = new Error(requestError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
    return *e;
}
const Error& PVTooMuchRedirectionError() {
    static const auto* e =
        new Error(requestError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
    return *e;
}

OperationQueue& PVHTTPRequest::sharedQueue() { return *httpClass().sharedQueue; }

// The argument is not read, so every request shares one loop. The thread is detached and nothing
// joins it at exit. The for(;;) calls run() again whenever it returns, for example when the loop
// runs out of work.
RunLoop& PVHTTPRequest::threadForRequest(PVHTTPRequest*) {
    // One network thread for every request; its loop never ends.
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        std::thread([l] {
            for (;;) l->run();
        }).detach();
        return l;
    }();
    return *loop;
}

// The time-out default, like the other settings below, is read and written only under
// settingsMutex, so callers on different threads never race on it.
double PVHTTPRequest::defaultTimeOutSeconds() {
    std::lock_guard lock(httpClass().settingsMutex);
    return httpClass().defaultTimeOutSeconds;
}

void PVHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().defaultTimeOutSeconds = seconds;
}

namespace {

// A missing key, a value that is not a string, and an empty string all give nullopt, so callers
// can chain fallbacks with one check.
std::optional<std::string> infoText(const char* key) {
    const Value v = NSBundle::mainBundle().objectForInfoDictionaryKey(key);
    if (!v.isString() || v.string().empty()) return std::nullopt;
    return v.string();
}

// The identifier of the user's locale ("zh_CN") from the environment.
std::string localeIdentifier() {
    // Checks the variables from LC_ALL down to LANG. Unset or empty ones are skipped.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string id(value);
        // Cuts the codeset and modifier: "zh_CN.UTF-8@pinyin" becomes "zh_CN". With no '.' or '@',
        // find_first_of gives npos and substr keeps the whole value.
        id = id.substr(0, id.find_first_of(".@"));
        // A C or POSIX value ends the search at once instead of trying the next variable, and the
        // function returns "en_US_POSIX".
        if (id == "C" || id == "POSIX") break;
        return id;
    }
    return "en_US_POSIX";
}

// "Name version (iOS; model; system version; locale)" from the bundle's keys.
std::optional<std::string> computeUserAgent() {
    // CFBundleDisplayName is used only when CFBundleName is missing. With neither, there is no
    // user agent at all.
    auto name = infoText("CFBundleName");
    if (!name) name = infoText("CFBundleDisplayName");
    if (!name) return std::nullopt;
    const auto shortVersion = infoText("CFBundleShortVersionString");
    const auto build = infoText("CFBundleVersion");
    std::string version;
    // A short version "2.1" and build "345" give "2.1 rv:345". Equal values give just "2.1". Only
    // a build gives "345". Only a short version gives it alone. Neither gives "".
    if (shortVersion && build && *shortVersion != *build) version = *shortVersion + " rv:" + *build;
    else if (build && !shortVersion) version = *build;
    else version = shortVersion.value_or("");
    const auto& device = UIDevice::currentDevice();
    return *name + " " + version + " (iOS; " + device.model() + "; " + device.systemName() + " " +
           device.systemVersion() + "; " + localeIdentifier() + ")";
}

}  // namespace

// The value is computed and cached while settingsMutex is held, so racing first callers compute it
// once. A nullopt result leaves nothing cached, so the bundle is read again on every call until a
// name appears.
std::optional<std::string> PVHTTPRequest::defaultUserAgentString() {
    auto& c = httpClass();
    std::lock_guard lock(c.settingsMutex);
    if (!c.defaultUserAgent) c.defaultUserAgent = computeUserAgent();
    return c.defaultUserAgent;
}

void PVHTTPRequest::setDefaultUserAgentString(std::optional<std::string> agent) {
    // None: computed again from the bundle on the next use.
    auto& c = httpClass();
    std::lock_guard lock(c.settingsMutex);
    c.defaultUserAgent = std::move(agent);
}

bool PVHTTPRequest::isMultitaskingSupported() { return UIDevice::currentDevice().isMultitaskingSupported(); }

// The pool judges which persistent connections have expired against the current time on the run
// loop's clock.
void PVHTTPRequest::expirePersistentConnections() { ConnectionPool::shared().expire(RunLoop::Clock::now()); }

std::size_t PVHTTPRequest::persistentConnectionCount() { return ConnectionPool::shared().count(); }

// ---- the network activity indicator ----

bool PVHTTPRequest::isNetworkInUse() {
    auto& c = httpClass();
    std::lock_guard lock(c.activityMutex);
    // True from the first networkActivityStarted until the matching networkActivityEnded brings
    // the count back to zero.
    return c.runningRequestCount != 0;
}

// This only gates later show and hide decisions in networkActivityStarted and
// networkActivityEnded. Turning it off while the indicator is shown does not hide it.
void PVHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    auto& c = httpClass();
    std::lock_guard lock(c.activityMutex);
    c.shouldUpdateNetworkActivityIndicator = update;
}

void PVHTTPRequest::showNetworkActivityIndicator() { NetworkActivityIndicator::setVisible(true); }

void PVHTTPRequest::hideNetworkActivityIndicator() { NetworkActivityIndicator::setVisible(false); }

// The hide waits 500 ms on the main run loop. A request that starts just after another ends then
// keeps the indicator on instead of making it flicker.
void PVHTTPRequest::hideNetworkActivityIndicatorAfterDelay() {
    Timer::scheduled(RunLoop::main(), std::chrono::milliseconds(500), false,
                     [](Timer&) { hideNetworkActivityIndicatorIfNeeeded(); });
}

// Runs on the main thread when the delay ends. The pending flag is cleared first, so a later
// networkActivityEnded can schedule a fresh hide. If a request started during the delay, the count
// is non-zero. The indicator then stays on, and indicatorShown stays true, so no second show is
// posted.
void PVHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() {
    auto& c = httpClass();
    std::lock_guard lock(c.activityMutex);
    c.indicatorHidePending = false;
    if (c.runningRequestCount != 0) return;
    c.indicatorShown = false;
    hideNetworkActivityIndicator();
}

// The main thread hears of the indicator only when it is to change: requests
// one after the other keep it on without a word.
void networkActivityStarted() {
    // The count and flags change under activityMutex, but the UI call is posted after the lock is
    // released. Three overlapping requests move the count 0→1→2→3, and only the first posts a
    // show.
    auto& c = httpClass();
    bool show = false;
    {
        std::lock_guard lock(c.activityMutex);
        ++c.runningRequestCount;
        if (c.shouldUpdateNetworkActivityIndicator && !c.indicatorShown) show = c.indicatorShown = true;
    }
    if (show) performOnMainThread([] { PVHTTPRequest::showNetworkActivityIndicator(); }, RunLoop::isMainThread());
}

// A hide is scheduled only by the request that brings the count to zero, while the indicator is
// shown and no hide is pending. indicatorShown stays true until the delayed check actually hides,
// so a burst of start and end pairs within 500 ms posts at most one hide.
void networkActivityEnded() {
    auto& c = httpClass();
    bool hide = false;
    {
        std::lock_guard lock(c.activityMutex);
        --c.runningRequestCount;
        if (c.runningRequestCount == 0 && c.shouldUpdateNetworkActivityIndicator && c.indicatorShown &&
            !c.indicatorHidePending)
            hide = c.indicatorHidePending = true;
    }
    // The delayed hide is posted to the main thread, so its timer is armed on the main run loop.
    if (hide) performOnMainThread([] { PVHTTPRequest::hideNetworkActivityIndicatorAfterDelay(); }, false);
}

PVDownloadCache* PVHTTPRequest::defaultCache() {
    std::lock_guard lock(httpClass().settingsMutex);
    return httpClass().defaultCache;
}

void PVHTTPRequest::setDefaultCache(PVDownloadCache* cache) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().defaultCache = cache;
}

// When set, configureProxies calls this provider instead of reading proxies from the environment.
// An empty provider brings that fallback back.
void PVHTTPRequest::setSystemProxyProvider(SystemProxyProvider provider) {
    std::lock_guard lock(httpClass().settingsMutex);
    httpClass().proxyProvider = std::move(provider);
}

// ---- bandwidth throttling ----

bool PVHTTPRequest::isBandwidthThrottled() { return httpClass().bandwidth.isThrottled(); }
unsigned long PVHTTPRequest::maxBandwidthPerSecond() { return httpClass().bandwidth.maxBandwidthPerSecond(); }
void PVHTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) { httpClass().bandwidth.setMaxBandwidthPerSecond(bytes); }
void PVHTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) { httpClass().bandwidth.incrementUsed(bytes); }
// The time-dependent throttle calls (record, measure, maxUploadReadLength) all pass RunLoop's
// clock, so their measurements share one time base.
void PVHTTPRequest::recordBandwidthUsage() { httpClass().bandwidth.record(RunLoop::Clock::now()); }
unsigned long PVHTTPRequest::averageBandwidthUsedPerSecond() { return httpClass().bandwidth.averagePerSecond(); }
void PVHTTPRequest::measureBandwidthUsage() { httpClass().bandwidth.measure(RunLoop::Clock::now()); }
unsigned long PVHTTPRequest::maxUploadReadLength() { return httpClass().bandwidth.maxUploadReadLength(RunLoop::Clock::now()); }

// Turning throttling on uses the built-in limit of 14800. Turning it off first stops watching
// reachability, then clears WWAN-only mode with a zero limit.
void PVHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(14800);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    httpClass().bandwidth.setWWANOnly(false, 0);
}

// The WWAN-only limit is set before registering. The network kind is read after registering, so
// the final setOnWWAN reflects the current network even if a notification arrived during
// registration.
void PVHTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
    httpClass().bandwidth.setWWANOnly(true, limit);
    registerForNetworkReachabilityNotifications();
    httpClass().bandwidth.setOnWWAN(isNetworkReachableViaWWAN());
}

// Repeated calls add nothing: the Reachability object and the observer are each created only while
// absent. If no Reachability can be made, the observer is still added, and
// isNetworkReachableViaWWAN falls back to a fresh probe.
void PVHTTPRequest::registerForNetworkReachabilityNotifications() {
    auto& c = httpClass();
    std::lock_guard lock(c.reachabilityMutex);
    if (!c.reachability) {
        c.reachability = Reachability::reachabilityForInternetConnection();
        if (c.reachability) c.reachability->startNotifier();
    }
    if (!c.reachabilityToken)
        c.reachabilityToken = NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr, [](const Notification&) { reachabilityChanged(); });
}

// The object is moved out under the lock and stopped after the lock is released, so stopNotifier
// never runs while reachabilityMutex is held.
void PVHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
    auto& c = httpClass();
    std::shared_ptr<Reachability> stopping;
    {
        std::lock_guard lock(c.reachabilityMutex);
        c.reachabilityToken.reset();
        stopping = std::move(c.reachability);
    }
    if (stopping) stopping->stopNotifier();
}

// Copies the pointer under the lock, so the object stays alive even if unsubscribing moves it out
// meanwhile. With no watched object, a temporary probe answers. A null probe counts as not on
// WWAN.
bool PVHTTPRequest::isNetworkReachableViaWWAN() {
    auto& c = httpClass();
    std::shared_ptr<Reachability> reachability;
    {
        std::lock_guard lock(c.reachabilityMutex);
        reachability = c.reachability;
    }
    if (!reachability) reachability = Reachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

// Runs from the reachability notification and asks for the current status again instead of reading
// anything from the notification.
void PVHTTPRequest::reachabilityChanged() { httpClass().bandwidth.setOnWWAN(isNetworkReachableViaWWAN()); }

}  // namespace pv
