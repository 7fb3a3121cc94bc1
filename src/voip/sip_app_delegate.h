// What the SIP bridge needs of the application delegate: its softphone
// record and a place to report bad settings. The application shell derives
// its delegate from this class and installs it; tests install a fake.
#pragma once

#include <string_view>

#include "voip/app_config.h"

namespace pv {

class SipAppDelegate {
public:
    SipAppDelegate() = default;
    SipAppDelegate(const SipAppDelegate&) = delete;
    SipAppDelegate& operator=(const SipAppDelegate&) = delete;
    virtual ~SipAppDelegate() = default;

    // The delegate's own record, the one it hands to sip_startup and
    // sip_cleanup. Called from the stack's threads too; never fails.
    virtual app_config_t* pjsipConfig() { return &_app_config; }

    // Bad softphone settings and a failed account add. Written to the log,
    // not shown to the user.
    virtual void displayParameterError(std::string_view message);

protected:
    app_config_t _app_config{};
};

// The process's application delegate as the bridge sees it (not owned);
// nullptr when none is installed.
void setSipAppDelegate(SipAppDelegate* delegate);
SipAppDelegate* sipAppDelegate();

}  // namespace pv
