/*
 * Test helpers that post URL-encoded forms over a fresh HTTP/1.1 connection for each request.
 * signUpByForms chains two posts: it asks for an SMS code, then verifies and binds with the last
 * code the caller's lookup returns.
 */
#include "form_post.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "peers/account_server/account_server_double.h"
#include "peers/microblog_server/oauth_verifier.h"

namespace pv::test {

FormReply postForm(const std::string& baseAddress, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    namespace http = boost::beast::http;
    // "http://127.0.0.1:<port>"
    const std::string hostPort = baseAddress.substr(baseAddress.find("//") + 2);
    const std::string host = hostPort.substr(0, hostPort.find(':'));
    const std::string port = hostPort.substr(hostPort.find(':') + 1);
    std::string body;
    for (const auto& [k, v] : fields) body += (body.empty() ? "" : "&") + oauthEncode(k) + "=" + oauthEncode(v);

    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::beast::tcp_stream stream(io);
    // These Asio and Beast calls have no error_code argument, so a failed connect, write or read
    // throws.
    stream.connect(resolver.resolve(host, port));
    http::request<http::string_body> request(http::verb::post, path, 11);
    request.set(http::field::host, hostPort);
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = body;
    // Sets Content-Length from the body.
    request.prepare_payload();
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    boost::beast::error_code ignored;
    // Errors from shutdown are ignored; the reply is already read.
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    return {static_cast<int>(response.result_int()), response.body()};
}

FormReply signUpByForms(const std::string& baseAddress, const std::string& mobile,
                        const std::function<std::optional<std::string>(const std::string&)>& lastCode,
                        const std::string& deviceToken) {
    const std::string key = AccountServerDouble::kAppKey;
    // The reply to the code request is discarded. The signature is the MD5 hex of
    // "key:mobile:secret".
    postForm(baseAddress, "/auth/get_code",
             {{"app_key", key},
              {"login_account", mobile},
              {"signature", AccountServerDouble::md5Hex(key + ":" + mobile + ":" + AccountServerDouble::kAppSecret)}});
    std::vector<std::pair<std::string, std::string>> answer{{"login_account", mobile},
                                                            {"auth_code", lastCode(mobile).value_or("")}};
    if (!deviceToken.empty()) answer.emplace_back("device_token", deviceToken);
    return postForm(baseAddress, "/auth/verify_and_bind", answer);
}

}  // namespace pv::test
