/*
 * Runs an HTTP request, blocking in AuthDataFetcher or in the background in
 * AuthAsynchronousDataFetcher, and reports through a finish callback with the body or a fail
 * callback with the error. Both build URLExchange handlers that record the response, and a ticket
 * marks success only when there is a response whose status is below 400. The asynchronous fetcher
 * owns its connection, drops it when the exchange ends and cancels it on restart or destruction.
 */
#include "microblog/auth_data_fetcher.h"

namespace pv {

void AuthDataFetcher::fetchDataWithRequest(AuthMutableURLRequest request, AuthFinishCallback didFinish,
                                           AuthFailCallback didFail) {
    request.prepare();
    bool done = false;
    URLExchange::Handlers handlers;
    handlers.finished = [&](const std::optional<NSHTTPURLResponse>& response, const Data& data) {
        done = true;
        response_ = response;
        responseData_ = data;
    };
    handlers.failed = [&](const std::optional<NSHTTPURLResponse>& response, const Error& error) {
        done = true;
        response_ = response;
        error_ = error;
    };
    URLExchange::create(request, std::move(handlers), kReplyLimit)->start(true);
    // Neither handler ran while start ran: the request counts as cancelled, so the fail callback
    // gets a non-empty error.
    if (!done) error_ = requestError(RequestCancelledErrorType, "The request was cancelled");

    // Success needs a response, a body and no error; a status of 400 or more still reaches
    // didFinish, with the ticket marked unsuccessful.
    if (response_ && responseData_ && !error_) {
        const AuthServiceTicket ticket{std::move(request), response_, response_->statusCode < 400};
        if (didFinish) didFinish(ticket, *responseData_);
    } else {
        const AuthServiceTicket ticket{std::move(request), response_, false};
        if (didFail) didFail(ticket, error_);
    }
}

std::unique_ptr<AuthAsynchronousDataFetcher> AuthAsynchronousDataFetcher::asynchronousFetcherWithRequest(
    AuthMutableURLRequest request, AuthFinishCallback didFinish, AuthFailCallback didFail) {
    return std::make_unique<AuthAsynchronousDataFetcher>(std::move(request), std::move(didFinish), std::move(didFail));
}

AuthAsynchronousDataFetcher::AuthAsynchronousDataFetcher(AuthMutableURLRequest request, AuthFinishCallback didFinish,
                                                         AuthFailCallback didFail)
    : request_(std::move(request)), didFinish_(std::move(didFinish)), didFail_(std::move(didFail)) {}

AuthAsynchronousDataFetcher::~AuthAsynchronousDataFetcher() { cancel(); }

void AuthAsynchronousDataFetcher::start() {
    request_.prepare();
    // Any earlier exchange is cancelled first, so a fetcher has at most one connection at a time.
    cancel();
    URLExchange::Handlers handlers;
    // The handlers capture this; the destructor cancels the connection before the fetcher goes
    // away.
    handlers.response = [this](const NSHTTPURLResponse& response) { connectionDidReceiveResponse(response); };
    handlers.finished = [this](const std::optional<NSHTTPURLResponse>&, const Data& data) {
        connectionDidFinishLoading(data);
    };
    handlers.failed = [this](const std::optional<NSHTTPURLResponse>&, const Error& error) {
        connectionDidFailWithError(error);
    };
    responseData_.clear();
    connection_ = URLExchange::create(request_, std::move(handlers));
    connection_->start(false);
}

void AuthAsynchronousDataFetcher::cancel() {
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
}

void AuthAsynchronousDataFetcher::connectionDidReceiveResponse(const NSHTTPURLResponse& response) {
    response_ = response;
    // Each response starts the body afresh.
    responseData_.clear();
}

void AuthAsynchronousDataFetcher::connectionDidFinishLoading(const Data& data) {
    // The connection is dropped before calling back, so a callback that calls start() finds none
    // to cancel.
    connection_.reset();
    responseData_ = data;
    const bool ok = response_ && response_->statusCode < 400;
    if (didFinish_) didFinish_(AuthServiceTicket{request_, response_, ok}, responseData_);
}

void AuthAsynchronousDataFetcher::connectionDidFailWithError(const Error& error) {
    connection_.reset();
    if (didFail_) didFail_(AuthServiceTicket{request_, response_, false}, error);
}

}  // namespace pv
