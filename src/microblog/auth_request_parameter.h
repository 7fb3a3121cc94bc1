// One name/value pair of a query or form body, and the consumer whose key
// and secret sign requests.
#pragma once

#include <string>

#include "microblog/auth_url_encoding.h"

namespace pv {

struct AuthRequestParameter {
    std::string name;
    std::string value;

    static AuthRequestParameter requestParameterWithName(std::string name, std::string value) {
        return {std::move(name), std::move(value)};
    }
    std::string URLEncodedName() const { return URLEncodedString(name); }
    std::string URLEncodedValue() const { return URLEncodedString(value); }
    std::string URLEncodedNameValuePair() const { return URLEncodedName() + "=" + URLEncodedValue(); }

    bool operator==(const AuthRequestParameter&) const = default;
};

struct AuthConsumer {
    std::string key;
    std::string secret;
};

}  // namespace pv
