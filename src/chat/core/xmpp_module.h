// The base of the plug-in modules of an XMPP stream: a module is one of the
// stream's delegates, is listed in the stream's module registry, and reports
// its own events to delegates of its own.
#pragma once

#include <memory>
#include <typeindex>
#include <utility>

#include "chat/core/multicast_delegate.h"
#include "chat/core/xmpp_stream_delegate.h"

namespace pv {

// The common base of every module's delegate protocol.
class XMPPModuleDelegate {
public:
    virtual ~XMPPModuleDelegate() = default;
};

class XMPPModule : public XMPPStreamDelegate {
public:
    // Builds the module whole, then registers it, so that delegates announced
    // for its class find a finished module.
    template <class M, class... Args>
    static std::unique_ptr<M> create(XMPPStream& stream, Args&&... args) {
        std::unique_ptr<M> module(new M(stream, std::forward<Args>(args)...));
        module->registerWithStream();
        return module;
    }

    ~XMPPModule() override;
    XMPPModule(const XMPPModule&) = delete;
    XMPPModule& operator=(const XMPPModule&) = delete;

    void addDelegate(XMPPModuleDelegate* delegate) { multicastDelegate_.addDelegate(delegate); }
    void removeDelegate(const XMPPModuleDelegate* delegate) { multicastDelegate_.removeDelegate(delegate); }

    XMPPStream& xmppStream() const { return stream_; }
    MulticastDelegate<XMPPModuleDelegate>& multicastDelegate() { return multicastDelegate_; }
    // The class the module registered as, for the registry's automatic delegates.
    std::type_index registeredType() const { return registeredType_; }

protected:
    explicit XMPPModule(XMPPStream& stream);

private:
    void registerWithStream();

    XMPPStream& stream_;
    MulticastDelegate<XMPPModuleDelegate> multicastDelegate_;
    std::type_index registeredType_ = typeid(XMPPModule);
    bool registered_ = false;
};

}  // namespace pv
