// parlavox-pac: runs one proxy auto-configuration script for Parlavox. Reads
// the address, its host and the script (two lines, then the rest) from
// standard input and writes "=" + what FindProxyForURL returned, or "!" +
// why nothing was, to standard output. The one argument is the number of
// seconds after which it ends itself, whatever the script is doing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/network/pac_script.h"

int main(int argc, char** argv) {
    const long limit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    ::alarm(static_cast<unsigned>(limit > 0 ? limit : 10));
    std::string url, host;
    if (!std::getline(std::cin, url) || !std::getline(std::cin, host)) {
        std::fputs("!no request", stdout);
        return 1;
    }
    const std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const std::string answer = pv::evaluatePacScript(script, url, host);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
}
