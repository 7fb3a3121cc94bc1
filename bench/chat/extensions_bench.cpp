// The capabilities hash of a disco answer with 50 features and 5 forms, and
// the RPC value reader on a 100 KB response, each beside a plain parse of
// the same bytes into an element.
#include <benchmark/benchmark.h>

#include <string>

#include "chat/core/xmpp_element.h"
#include "chat/extensions/xmpp_capabilities_hash.h"
#include "chat/extensions/xmpp_iq_jabber_rpc_response.h"

namespace {

// Feature numbers come from i*7919 mod 50. Since 7919 shares no factor with 50, this yields each
// of 0 to 49 exactly once, out of order: i=1 gives 19, i=2 gives 38. Forms are numbered 4 down to
// 0, fields 5 down to 0, and each field lists value b before value a. Every list thus arrives in
// reverse or scrambled order.
std::string discoAnswer() {
    std::string s = "<query xmlns='http://jabber.org/protocol/disco#info'>"
                    "<identity category='client' type='phone' name='Parlavox'/>";
    for (int i = 0; i < 50; ++i) s += "<feature var='urn:example:feature:" + std::to_string(i * 7919 % 50) + "'/>";
    for (int f = 0; f < 5; ++f) {
        s += "<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE' type='hidden'><value>urn:example:form" +
             std::to_string(4 - f) + "</value></field>";
        for (int i = 0; i < 6; ++i)
            s += "<field var='field" + std::to_string(5 - i) + "'><value>b" + std::to_string(i) + "</value><value>a" +
                 std::to_string(i) + "</value></field>";
        s += "</x>";
    }
    return s + "</query>";
}

// Appends struct entries, each with an int, a string, a double and a boolean, until the text
// reaches 100 KiB. The closing tags then push it slightly past that size.
std::string rpcResponse() {
    std::string s = "<iq type='result' id='r1' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'>"
                    "<methodResponse><params><param><value><array><data>";
    int i = 0;
    while (s.size() < 100 * 1024) {
        s += "<value><struct><member><name>id</name><value><i4>" + std::to_string(i) +
             "</i4></value></member><member><name>name</name><value><string>entry number " + std::to_string(i) +
             "</string></value></member><member><name>score</name><value><double>" + std::to_string(i * 0.5) +
             "</double></value></member><member><name>ok</name><value><boolean>1</boolean></value></member>"
             "</struct></value>";
        ++i;
    }
    return s + "</data></array></value></param></params></methodResponse></query></iq>";
}

void BM_CapabilitiesHash50Features5Forms(benchmark::State& state) {
    const std::string text = discoAnswer();
    // Parsed once, outside the loop, so only the hash is timed.
    auto query = pv::PVXMLElement::elementWithXMLString(text);
    for (auto _ : state) benchmark::DoNotOptimize(pv::hashCapabilitiesFromQuery(query.get()));
    // Bytes processed counts the text's size, so throughput compares directly with
    // BM_ParseDiscoAnswer over the same bytes.
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_CapabilitiesHash50Features5Forms)->Unit(benchmark::kMicrosecond);

void BM_ParseDiscoAnswer(benchmark::State& state) {
    const std::string text = discoAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(pv::PVXMLElement::elementWithXMLString(text));
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseDiscoAnswer)->Unit(benchmark::kMicrosecond);

void BM_RPCValueReader100KB(benchmark::State& state) {
    const std::string text = rpcResponse();
    // The iq is built once; each iteration times only reading the response values out of it.
    const auto iq = pv::XMPPIQ::iqFromElement(pv::PVXMLElement::elementWithXMLString(text));
    for (auto _ : state) benchmark::DoNotOptimize(pv::methodResponse(iq));
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_RPCValueReader100KB)->Unit(benchmark::kMicrosecond);

void BM_ParseRPCResponse100KB(benchmark::State& state) {
    const std::string text = rpcResponse();
    // Plain parsing of the same 100 KiB, the comparison for the value reader above.
    for (auto _ : state) benchmark::DoNotOptimize(pv::PVXMLElement::elementWithXMLString(text));
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseRPCResponse100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
