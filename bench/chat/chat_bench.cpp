// Stanzas parsed per second from a recorded stream of presences and
// messages, beside a bare libxml2 SAX pass and libxml2's own tree builder
// over the same chunks; and the time to put a roster of 1000 items into the
// store (goal: under 50 ms), then with their presences.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "chat/core/xmpp_parser.h"
#include "chat/roster/xmpp_roster_core_data_storage.h"
#include "../ratio_reporter.h"

namespace {

// Builds one opening stream tag and then `stanzas` stanzas, alternating by index: even indices
// give a message with a fixed body, odd ones a presence whose sender carries the index. So 2000
// gives 1000 of each. The stream tag is never closed, as on a connection that stays open.
std::string recordedStream(int stanzas) {
    std::string s =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "from='chat.example' id='x' version='1.0'>";
    for (int i = 0; i < stanzas; ++i) {
        if (i % 2)
            s += "<presence from='u" + std::to_string(i) + "@chat.example/mobile' to='me@chat.example/r'>"
                 "<show>away</show><status>out</status><priority>1</priority></presence>";
        else
            s += "<message from='parlavox@chat.example' to='me@chat.example' type='chat'><body>%7B%22data_update"
                 "%22%3A%5B%7B%22data_type%22%3A%22bound_accounts_change%22%7D%5D%7D</body></message>";
    }
    return s;
}

// Delegate that only counts the elements the parser reports, so the parser's own work is nearly
// all that is timed. Its count goes to DoNotOptimize so the run cannot be dropped.
struct Count : pv::XMPPParserDelegate {
    long n = 0;
    void xmppParserDidReadElement(pv::XMPPParser&, const pv::PVXMLElementPtr&) override { ++n; }
};

// Shared by the three parse benchmarks. Each rate counter multiplies it by the iteration count, so
// every rate is stanzas per second over the same bytes.
constexpr int kStanzas = 2000;

void BM_ParseStanzas(benchmark::State& state) {
    const std::string bytes = recordedStream(kStanzas);
    for (auto _ : state) {
        Count c;
        // A fresh parser and counter for each iteration, so no parser state carries from one pass
        // to the next.
        auto p = pv::XMPPParser::create(&c);
        // Feeds 512-byte slices; substr shortens the last slice to whatever remains.
        for (std::size_t i = 0; i < bytes.size(); i += 512) p->parseData(std::string_view(bytes).substr(i, 512));
        benchmark::DoNotOptimize(c.n);
    }
    // kIsRate divides the total by the measured time, which turns stanzas times iterations into
    // stanzas per second.
    state.counters["stanzas_per_s"] =
        benchmark::Counter(static_cast<double>(kStanzas) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseStanzas)->Unit(benchmark::kMillisecond);

void BM_BareLibxml2Sax(benchmark::State& state) {
    const std::string bytes = recordedStream(kStanzas);
    // Zeroing the handler leaves every callback null except the one set below. XML_SAX2_MAGIC
    // makes libxml2 use the SAX2 namespace-aware callbacks such as startElementNs.
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    // An empty start-element callback, so this baseline costs only libxml2's tokenising.
    h.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                          const xmlChar**) {};
    for (auto _ : state) {
        // A push parser with no first chunk and no file name, fed the same 512-byte slices as
        // BM_ParseStanzas so the two rates compare.
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
        for (std::size_t i = 0; i < bytes.size(); i += 512)
            xmlParseChunk(ctxt, bytes.data() + i, static_cast<int>(std::min<std::size_t>(512, bytes.size() - i)), 0);
        xmlFreeParserCtxt(ctxt);
    }
    state.counters["stanzas_per_s"] =
        benchmark::Counter(static_cast<double>(kStanzas) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareLibxml2Sax)->Unit(benchmark::kMillisecond);

// libxml2 building its own tree of the whole stream from the same chunks.
void BM_Libxml2TreeBuilder(benchmark::State& state) {
    const std::string bytes = recordedStream(kStanzas);
    for (auto _ : state) {
        // With no handler, libxml2 uses its default SAX handlers, which build a document in
        // ctxt->myDoc.
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
        for (std::size_t i = 0; i < bytes.size(); i += 512)
            xmlParseChunk(ctxt, bytes.data() + i, static_cast<int>(std::min<std::size_t>(512, bytes.size() - i)), 0);
        // Freeing the parser context does not free the document it built, so the document is freed
        // first, while ctxt is still valid.
        xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }
    state.counters["stanzas_per_s"] =
        benchmark::Counter(static_cast<double>(kStanzas) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Libxml2TreeBuilder)->Unit(benchmark::kMillisecond);

// The two vectors line up by index: entry i in each names the same contact.
struct Roster {
    std::vector<pv::PVXMLElementPtr> items;
    std::vector<pv::XMPPPresence> presences;
};

const Roster& roster1000() {
    // Built once, on the first call, through a static local, so parsing the 2000 elements stays
    // outside every timed loop.
    static const Roster roster = [] {
        Roster r;
        for (int i = 0; i < 1000; ++i) {
            r.items.push_back(pv::PVXMLElement::elementWithXMLString(
                "<item jid='f" + std::to_string(i) + "@chat.example' subscription='both' name='F'><group>g</group></item>"));
            r.presences.push_back(pv::XMPPPresence::presenceFromElement(pv::PVXMLElement::elementWithXMLString(
                "<presence from='f" + std::to_string(i) + "@chat.example/m'><priority>1</priority></presence>")));
        }
        return r;
    }();
    return roster;
}

void roster1000(benchmark::State& state, bool withPresences) {
    const auto home = std::filesystem::temp_directory_path() / "pv-chat-bench";
    std::filesystem::create_directories(home);
    // PARLAVOX_HOME is set to a scratch directory before any store is made; the directory is
    // removed once all iterations end.
    setenv("PARLAVOX_HOME", home.c_str(), 1);
    const Roster& roster = roster1000();
    for (auto _ : state) {
        // A new store each iteration, so every pass populates from empty.
        pv::XMPPRosterCoreDataStorage store;
        store.beginRosterPopulation();
        for (auto& item : roster.items) store.handleRosterItem(item);
        store.endRosterPopulation();
        // Presences go in only after population has ended, within the same timed iteration. The
        // presence variant's extra time over BM_Roster1000 is therefore the presence handling.
        if (withPresences)
            for (auto& p : roster.presences) store.handlePresence(p);
    }
    std::filesystem::remove_all(home);
}

void BM_Roster1000(benchmark::State& state) { roster1000(state, false); }
// UseRealTime reports wall time rather than the main thread's CPU time.
BENCHMARK(BM_Roster1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Roster1000WithPresences(benchmark::State& state) { roster1000(state, true); }
BENCHMARK(BM_Roster1000WithPresences)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // This reporter keeps each run's results so ratios between runs can be printed after all runs
    // finish.
    pv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Bare SAX's time over ours: the share of bare SAX's rate we reach.
    std::printf("\nstanza parse rate / bare libxml2 SAX rate (goal: at least 0.60)\n");
    // The baseline run's name comes first and ours second.
    reporter.printRatio("stanzas", "BM_BareLibxml2Sax", "BM_ParseStanzas");
    std::printf("stanza parse rate / libxml2 tree builder rate\n");
    reporter.printRatio("stanzas", "BM_Libxml2TreeBuilder", "BM_ParseStanzas");
    benchmark::Shutdown();
    return 0;
}
