// A plain form POST to the local account server, as the phone sends it.
#pragma once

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

}  // namespace pv::test
