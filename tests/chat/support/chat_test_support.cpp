#include "chat/support/chat_test_support.h"

namespace pv::test {

bool waitFor(const std::function<bool()>& cond, double seconds) {
    // Seconds become whole milliseconds, truncated, so 0.0005 s waits 0 ms.
    return RunLoop::main().runUntil(cond, std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

bool waitWhileProgressing(const std::function<bool()>& cond, const std::function<std::uint64_t()>& progress,
                          double stall) {
    for (;;) {
        const std::uint64_t before = progress();
        if (waitFor(cond, stall)) return true;
        // The wait gives up only after a round in which the condition stayed false and the counter
        // did not change. While bytes keep coming, it keeps waiting.
        if (progress() == before) return false;
    }
}

TestPeer::TestPeer(const std::string& user, const std::string& domain, std::uint16_t port, const std::string& password)
    : stream_(std::make_unique<XMPPStream>()), password_(password) {
    stream_->addDelegate(this);
    stream_->setHostName("127.0.0.1");
    stream_->setHostPort(port);
    stream_->setMyJID(XMPPJID::jidWithString(user + "@" + domain + "/peer"));
}

TestPeer::~TestPeer() {
    // The peer stops listening before the disconnect, so no callback reaches an object being
    // destroyed.
    stream_->removeDelegate(this);
    stream_->disconnect();
}

void TestPeer::xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) {
    settings.set(kCFStreamSSLPeerName, "localhost");
    // A peer is another party of the test, not what it checks: without the
    // server's certificate it takes the server's word.
    if (trustedCertificatesFile.empty())
        settings.set(kCFStreamSSLValidatesCertificateChain, false);
    else
        settings.set(kPVSocketSSLTrustedCertificatesFile, trustedCertificatesFile);
}

bool TestPeer::login() {
    if (!stream_->connect()) return false;
    // The wait ends at either outcome. A timeout and a failed login both return false.
    if (!waitFor([&] { return authenticated || failed; })) return false;
    if (!authenticated) return false;
    send("<presence/>");
    return true;
}

void TestPeer::send(const std::string& xml) {
    stream_->sendElement(PVXMLElement::elementWithXMLString(xml));
}

void TestPeer::xmppStreamDidConnect(XMPPStream& s) { s.authenticateWithPassword(password_); }
void TestPeer::xmppStreamDidAuthenticate(XMPPStream&) { authenticated = true; }
void TestPeer::xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) { failed = true; }

NotificationRecorder::NotificationRecorder(const std::vector<std::string>& names) {
    for (auto& n : names)
        tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
            n, nullptr, [this](const Notification& note) { notes.push_back(note); }));
}

std::vector<Notification> NotificationRecorder::named(const std::string& name) const {
    std::vector<Notification> out;
    for (auto& n : notes)
        if (n.name == name) out.push_back(n);
    return out;
}

}  // namespace pv::test
