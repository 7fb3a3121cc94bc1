// A phone-call delegate that only records what screens ask it to dial.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/phone_call_delegate.h"

namespace pv::test {

struct Dialled {
    std::string number;
    bool normalize = false;
    std::optional<std::string> meta;
};

class DialRecorder : public PhoneCallDelegate {
public:
    void dialup(const std::string& number, bool normalize, const std::optional<std::string>& meta) override {
        calls.push_back({number, normalize, meta});
    }
    std::vector<Dialled> calls;
};

}  // namespace pv::test
