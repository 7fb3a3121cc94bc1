#include "platform/network/response_parser.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/parser.hpp>

#include <limits>
#include <string_view>

namespace pv {

namespace http = boost::beast::http;

namespace {

// Boost.Beast 1.74 asserts (and in a release build reads on past the
// check) when a last-chunk line it has seen whole, "0\r\n", comes back
// with fewer than two more bytes. Such bytes cannot end the body yet (its
// shortest end is "0\r\n\r\n"): they wait for more instead.
bool shortLastChunk(const char* data, std::size_t size) {
    constexpr std::string_view kLine = "0\r\n";
    constexpr std::size_t kShortestEnd = 5;
    return size < kShortestEnd && std::string_view(data, size).starts_with(kLine);
}

// Body bytes go to a string the owner drains after every step.
struct SinkBody {
    using value_type = std::string;
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }
        template <class Buffers>
        std::size_t put(const Buffers& buffers, boost::system::error_code& ec) {
            ec = {};
            std::size_t n = 0;
            for (const auto b : boost::beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char*>(b.data()), b.size());
                n += b.size();
            }
            return n;
        }
        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace

struct ResponseParser::Beast : http::response_parser<SinkBody> {};

struct ResponseParser::Impl {
    std::unique_ptr<Beast> parser;
    std::string body;
};

ResponseParser::ResponseParser(bool headRequest, std::uint32_t headerLimit)
    : impl_(std::make_unique<Impl>()), head_(headRequest), headerLimit_(headerLimit) {
    impl_->parser = makeParser();
}

std::unique_ptr<ResponseParser::Beast> ResponseParser::makeParser() const {
    auto p = std::make_unique<Beast>();
    p->eager(true);
    p->header_limit(headerLimit_);
    // No body limit: the body is handed on as it comes. (An unset limit
    // compares wrongly in this Beast, so the largest value stands for none.)
    p->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (head_) p->skip(true);
    return p;
}

ResponseParser::~ResponseParser() = default;

ResponseParser::Status ResponseParser::put(const char* data, std::size_t size, std::size_t& used) {
    used = 0;
    if (!error_.empty()) return Status::Error;
    while (used < size) {
        auto& p = *impl_->parser;
        if (p.is_done()) break;
        started_ = true;
        if (p.is_header_done() && p.chunked() && shortLastChunk(data + used, size - used)) break;
        boost::system::error_code ec;
        const std::size_t n = p.put(boost::asio::buffer(data + used, size - used), ec);
        used += n;
        if (!p.get().body().empty()) {
            // Handed over without a copy when nothing waits yet (the usual case).
            if (impl_->body.empty()) {
                std::swap(impl_->body, p.get().body());
            } else {
                impl_->body.append(p.get().body());
            }
            p.get().body().clear();
        }
        if (ec == http::error::need_more) return Status::NeedMore;
        if (ec) {
            error_ = ec.message();
            return Status::Error;
        }
        if (p.is_header_done() && p.is_done()) {
            const int status = static_cast<int>(p.get().result_int());
            if (status / 100 == 1 && status != 101) {
                // An interim answer: the real one follows on a fresh parser.
                impl_->parser = makeParser();
                continue;
            }
        }
        if (n == 0) break;
    }
    return impl_->parser->is_done() ? Status::Done : Status::NeedMore;
}

ResponseParser::Status ResponseParser::putEof() {
    if (!error_.empty()) return Status::Error;
    auto& p = *impl_->parser;
    if (p.is_done()) return Status::Done;
    if (!started_ || !p.is_header_done()) {
        error_ = "the connection ended before the answer";
        return Status::Error;
    }
    boost::system::error_code ec;
    p.put_eof(ec);
    if (ec || !p.is_done()) {
        error_ = ec ? ec.message() : "the connection ended inside the answer";
        return Status::Error;
    }
    return Status::Done;
}

bool ResponseParser::headerDone() const { return impl_->parser->is_header_done(); }

std::optional<HttpMessage> ResponseParser::takeHeader() {
    auto& p = *impl_->parser;
    if (headerTaken_ || !p.is_header_done()) return std::nullopt;
    headerTaken_ = true;
    const auto& m = p.get();
    const int status = static_cast<int>(m.result_int());
    const std::string version = m.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    HttpMessage response =
        HttpMessage::response(status, version + " " + std::to_string(status) + " " + std::string(m.reason()), version);
    for (const auto& f : m) {
        std::string name(f.name_string());
        std::string value(f.value());
        if (equalsIgnoringCase(name, "Set-Cookie")) response.setCookieFields().push_back(value);
        response.headers().append(std::move(name), std::move(value));
    }
    response.setHeaderComplete(true);
    return response;
}

std::string ResponseParser::takeBody() { return std::exchange(impl_->body, std::string()); }

const std::string& ResponseParser::body() const { return impl_->body; }

void ResponseParser::clearBody() { impl_->body.clear(); }

bool ResponseParser::isDone() const { return impl_->parser->is_done(); }

bool ResponseParser::keepAlive() const { return impl_->parser->keep_alive(); }

}  // namespace pv
