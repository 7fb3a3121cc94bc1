/*
 * Keeps the process's application delegate in an atomic pointer that any thread may set or read,
 * and writes parameter errors to the log.
 */
#include "voip/sip_app_delegate.h"

#include <atomic>
#include <string>

#include "core/log.h"

namespace pv {

namespace {
std::atomic<SipAppDelegate*> gDelegate{nullptr};
}

void SipAppDelegate::displayParameterError(std::string_view message) {
    // The "%.*s" format prints exactly message.size() bytes, because a string_view need not end in
    // a null byte.
    pv::log::writef(pv::log::Level::Error, "错误提示：%.*s\n", static_cast<int>(message.size()), message.data());
}

void setSipAppDelegate(SipAppDelegate* delegate) { gDelegate.store(delegate); }
SipAppDelegate* sipAppDelegate() { return gDelegate.load(); }

}  // namespace pv
