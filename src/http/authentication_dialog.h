// The login sheet a request shows when a server or proxy wants credentials
// that nobody else can give.
#pragma once

#include <memory>

namespace pv {

class PVHTTPRequest;

class PVAuthenticationDialog {
public:
    // Whether a screen exists to show the sheet on.
    static bool isAvailable();
    static void presentAuthenticationDialogForRequest(const std::shared_ptr<PVHTTPRequest>& request);
};

}  // namespace pv
