// Digest authentication (RFC 7616, MD5, quality of protection "auth") as a
// strict server or proxy checks it, computed here independently of the
// client: it hands out nonces, and takes an answer only when its response
// covers the method and the target of the request line it came with, its
// count has not been seen with that nonce before (a replay), and its nonce
// has not expired (then the answer is stale: right, but to be made again
// with a new nonce). Safe to use from several threads.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace pv::test {

class DigestChecker {
public:
    DigestChecker(std::string user, std::string password, std::string realm);

    enum class Verdict { Accepted, Missing, Refused, Stale };
    struct Check {
        Verdict verdict = Verdict::Missing;
        std::string why;  // for a refusal
    };
    // The "Authorization" (or "Proxy-Authorization") value of a request
    // whose request line carries this method and target.
    Check check(const std::string& authorization, const std::string& method, const std::string& target);

    // A challenge with a fresh nonce; after a stale answer, one that says so.
    std::string challenge(bool stale = false);
    // Every nonce handed out so far is stale from now on.
    void expireNonces();

private:
    std::string user_, password_, realm_;
    std::mutex mutex_;
    int nextNonce_ = 0;
    std::map<std::string, std::set<std::string>> countsSeen_;  // live nonce → its counts
    std::set<std::string> expired_;
};

}  // namespace pv::test
