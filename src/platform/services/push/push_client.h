// The sender's end: delivers one payload to a program's notification socket
// and reads its answer ("OK", or "ERR <reason>").
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace pv::push {

struct Delivery {
    bool delivered = false;  // the program answered "OK"
    std::string answer;      // its answer, or why nothing was answered
};

Delivery deliver(const std::filesystem::path& socket, std::string_view payload,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace pv::push
