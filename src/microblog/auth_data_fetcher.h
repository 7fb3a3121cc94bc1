// The OAuth client's fetchers: each signs one AuthMutableURLRequest, sends
// it and tells the caller through two callbacks. An HTTP error status still
// reaches the finish callback (with a ticket whose didSucceed is false); only
// a failure before any reply reaches the fail callback.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "microblog/auth_mutable_url_request.h"
#include "microblog/url_exchange.h"

namespace pv {

// Which request a reply answers and whether it succeeded (status below 400).
struct AuthServiceTicket {
    AuthMutableURLRequest request;
    std::optional<NSHTTPURLResponse> response;
    bool didSucceed = false;
};

using AuthFinishCallback = std::function<void(const AuthServiceTicket&, const Data&)>;
using AuthFailCallback = std::function<void(const AuthServiceTicket&, const std::optional<Error>&)>;

// Signs, sends and waits (the request's time-out bounds the wait); the call
// returns after one of the callbacks has run.
class AuthDataFetcher {
public:
    // Token replies are a few hundred bytes; anything near this is not one.
    static constexpr std::size_t kReplyLimit = 64 * 1024;

    void fetchDataWithRequest(AuthMutableURLRequest request, AuthFinishCallback didFinish, AuthFailCallback didFail);

    const std::optional<NSHTTPURLResponse>& response() const { return response_; }
    const std::optional<Error>& error() const { return error_; }
    const std::optional<Data>& responseData() const { return responseData_; }

private:
    std::optional<NSHTTPURLResponse> response_;
    std::optional<Error> error_;
    std::optional<Data> responseData_;
};

// The same without blocking: start() sends, the callbacks come later from the
// main loop; cancel() stops without a callback.
class AuthAsynchronousDataFetcher {
public:
    static std::unique_ptr<AuthAsynchronousDataFetcher> asynchronousFetcherWithRequest(AuthMutableURLRequest request,
                                                                                        AuthFinishCallback didFinish,
                                                                                        AuthFailCallback didFail);
    AuthAsynchronousDataFetcher(AuthMutableURLRequest request, AuthFinishCallback didFinish, AuthFailCallback didFail);
    ~AuthAsynchronousDataFetcher();

    void start();
    void cancel();

    const AuthMutableURLRequest& request() const { return request_; }

    // The connection's events.
    void connectionDidReceiveResponse(const NSHTTPURLResponse& response);
    void connectionDidFinishLoading(const Data& data);
    void connectionDidFailWithError(const Error& error);

private:
    AuthMutableURLRequest request_;
    std::optional<NSHTTPURLResponse> response_;
    std::shared_ptr<URLExchange> connection_;
    Data responseData_;
    AuthFinishCallback didFinish_;
    AuthFailCallback didFail_;
};

}  // namespace pv
