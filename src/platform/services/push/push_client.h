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
    bool reached = false;    // a program took the connection
    bool kept = false;       // nobody listened: kept for the device's next start
};

Delivery deliver(const std::filesystem::path& socket, std::string_view payload,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// As a push service sends to a device token: delivered to the program that
// published it, or, when no program runs for it, kept until one registers.
Delivery deliverToToken(const std::string& token, std::string_view payload,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace pv::push
