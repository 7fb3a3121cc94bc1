/*
 * A module joins the stream's delegates when it is constructed and its registry only through
 * registerWithStream, which records its dynamic type; destruction undoes both.
 */
#include "chat/core/xmpp_module.h"

#include "chat/core/xmpp_stream.h"

namespace pv {

XMPPModule::XMPPModule(XMPPStream& stream) : stream_(stream) { stream_.addDelegate(this); }

void XMPPModule::registerWithStream() {
    registeredType_ = typeid(*this);
    registered_ = true;
    stream_.registerModule(this);
}

XMPPModule::~XMPPModule() {
    if (registered_) stream_.unregisterModule(this);
    stream_.removeDelegate(this);
}

}  // namespace pv
