// A plain form POST to the local account server, as the phone sends it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pv::test {

struct FormReply {
    int status = 0;
    std::string body;
};

FormReply postForm(const std::string& baseAddress, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& fields);

// Signs the number up as its phone would: asks for the SMS code, then
// answers it (with the device token when one is given); the user-info reply.
FormReply signUpByForms(const std::string& baseAddress, const std::string& mobile,
                        const std::function<std::optional<std::string>(const std::string&)>& lastCode,
                        const std::string& deviceToken = {});

}  // namespace pv::test
