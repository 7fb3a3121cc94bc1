// Requests per second for keep-alive GETs and for form POSTs against the
// loopback test server, ours beside libcurl used the same way:
//  - sync: startSynchronous on the caller's thread against curl_easy_perform
//    (four in flight: four threads doing so);
//  - async: startAsynchronous, the answer heard on the main run loop, against
//    a libcurl multi handle driven by a worker thread that posts each
//    completion to the main run loop (four in flight: the shared queue's four
//    against four transfers on the worker);
//  - raw: startAsynchronous against curl_easy_perform, as first measured.
// And the memory that 1000 queued requests take. Prints the time ratios at
// the end (ours ÷ libcurl's): the median over the repetitions
// (--benchmark_repetitions=N, best with
// --benchmark_enable_random_interleaving=true), with the lowest and highest.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <malloc.h>
#include <unistd.h>

#include "http/form_data_request.h"
#include "http/network_queue.h"
#include "peers/http_server/http_test_server.h"

namespace {

using pv::test::HttpTestServer;
using pv::test::ScriptedReply;

HttpTestServer& server() {
    static auto* s = [] {
        auto* srv = new HttpTestServer;
        srv->setKeepsRequests(false);
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        reply.body = R"({"error_code":0,"error_message":"","data":{"id":12345,"name":"test"}})";
        srv->setHandler([reply](const pv::test::ReceivedRequest&) { return reply; });
        return srv;
    }();
    return *s;
}

class Waiter : public pv::PVHTTPRequestDelegate {
public:
    int done = 0;
    void requestFinished(pv::PVHTTPRequest&) override { ++done; }
    void requestFailed(pv::PVHTTPRequest&) override { ++done; }
};

// Done when the delegate hears the answer, as libcurl's call returns with it.
void runOne(const std::shared_ptr<pv::PVHTTPRequest>& request, Waiter& waiter) {
    const int before = waiter.done;
    request->setDelegate(&waiter);
    request->startAsynchronous();
    pv::RunLoop::main().runUntil([&] { return waiter.done > before; }, std::chrono::seconds(10));
}

constexpr int kBatch = 64;  // requests per iteration of the four-in-flight runs

std::shared_ptr<pv::PVHTTPRequest> makeGet(const pv::Url& url) { return pv::PVHTTPRequest::requestWithURL(url); }

std::shared_ptr<pv::PVHTTPRequest> makePost(const pv::Url& url) {
    auto request = pv::PVFormDataRequest::requestWithURL(url);
    request->addPostValue(std::string("13800138000"), "mobile");
    request->addPostValue(std::string("abcdef"), "check_token");
    return request;
}

// A batch handed to the shared queue at once; it runs four at a time.
void runBatch(const pv::Url& url, std::shared_ptr<pv::PVHTTPRequest> (*make)(const pv::Url&), Waiter& waiter) {
    const int before = waiter.done;
    for (int i = 0; i < kBatch; ++i) {
        auto request = make(url);
        request->setDelegate(&waiter);
        request->startAsynchronous();
    }
    pv::RunLoop::main().runUntil([&] { return waiter.done - before == kBatch; }, std::chrono::seconds(30));
}

void OursKeepAliveGet4(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(server().url("/get"));
    Waiter waiter;
    for (auto _ : state) runBatch(url, makeGet, waiter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void OursFormPost4(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(server().url("/post"));
    Waiter waiter;
    for (auto _ : state) runBatch(url, makePost, waiter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void OursKeepAliveGet(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(server().url("/get"));
    Waiter waiter;
    for (auto _ : state) {
        auto request = pv::PVHTTPRequest::requestWithURL(url);
        runOne(request, waiter);
        benchmark::DoNotOptimize(request->responseStatusCode());
    }
    state.SetItemsProcessed(state.iterations());
}

void OursFormPost(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(server().url("/post"));
    Waiter waiter;
    for (auto _ : state) {
        auto request = makePost(url);
        runOne(request, waiter);
        benchmark::DoNotOptimize(request->responseStatusCode());
    }
    state.SetItemsProcessed(state.iterations());
}

std::size_t discard(char*, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(size * n, ' ');
    return size * n;
}

CURL* curlHandle(const std::string& url, bool post, std::string* sink) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "mobile=13800138000&check_token=abcdef");
        // As our form posts do: a connection of its own for every request.
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    return curl;
}

void CurlKeepAliveGet(benchmark::State& state) {
    const std::string url = server().url("/get");
    std::string sink;
    CURL* curl = curlHandle(url, false, &sink);
    for (auto _ : state) {
        sink.clear();
        benchmark::DoNotOptimize(curl_easy_perform(curl));
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}

void CurlFormPost(benchmark::State& state) {
    const std::string url = server().url("/post");
    std::string sink;
    CURL* curl = curlHandle(url, true, &sink);
    for (auto _ : state) {
        sink.clear();
        benchmark::DoNotOptimize(curl_easy_perform(curl));
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}

// Four easy handles in one multi handle, each started again as it finishes,
// until the batch is done; connections are kept unless the caller forbids it.
void curlBatch(CURLM* multi, std::vector<CURL*>& handles) {
    int started = 0, done = 0;
    for (CURL* h : handles) {
        curl_multi_add_handle(multi, h);
        ++started;
    }
    while (done < kBatch) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg != CURLMSG_DONE) continue;
            ++done;
            curl_multi_remove_handle(multi, m->easy_handle);
            if (started < kBatch) {
                curl_multi_add_handle(multi, m->easy_handle);
                ++started;
            }
        }
        if (done < kBatch) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

void curlFourInFlight(benchmark::State& state, const std::string& url, bool post) {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    std::string sink;
    for (int i = 0; i < 4; ++i) handles.push_back(curlHandle(url, post, &sink));
    for (auto _ : state) {
        sink.clear();
        curlBatch(multi, handles);
    }
    for (CURL* h : handles) curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void CurlKeepAliveGet4(benchmark::State& state) { curlFourInFlight(state, server().url("/get"), false); }
void CurlFormPost4(benchmark::State& state) { curlFourInFlight(state, server().url("/post"), true); }

// ---- synchronous: the request runs on the calling thread ----

void oursSync(benchmark::State& state, const char* path, std::shared_ptr<pv::PVHTTPRequest> (*make)(const pv::Url&)) {
    const pv::Url url = *pv::Url::parse(server().url(path));
    for (auto _ : state) {
        auto request = make(url);
        request->startSynchronous();
        benchmark::DoNotOptimize(request->responseStatusCode());
    }
    state.SetItemsProcessed(state.iterations());
}
void OursSyncGet(benchmark::State& state) { oursSync(state, "/get", makeGet); }
void OursSyncPost(benchmark::State& state) { oursSync(state, "/post", makePost); }

// kBatch requests shared among four threads, each running its own one after
// the other.
void fourThreads(const std::function<void(int)>& runOn) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&runOn, t] { runOn(t); });
    for (auto& t : threads) t.join();
}

void oursSyncFour(benchmark::State& state, const char* path, std::shared_ptr<pv::PVHTTPRequest> (*make)(const pv::Url&)) {
    const pv::Url url = *pv::Url::parse(server().url(path));
    for (auto _ : state)
        fourThreads([&](int) {
            for (int i = 0; i < kBatch / 4; ++i) make(url)->startSynchronous();
        });
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void OursSyncGet4(benchmark::State& state) { oursSyncFour(state, "/get", makeGet); }
void OursSyncPost4(benchmark::State& state) { oursSyncFour(state, "/post", makePost); }

void curlEasyFour(benchmark::State& state, const char* path, bool post) {
    const std::string url = server().url(path);
    for (auto _ : state)
        fourThreads([&](int) {
            std::string sink;
            CURL* curl = curlHandle(url, post, &sink);
            for (int i = 0; i < kBatch / 4; ++i) {
                sink.clear();
                curl_easy_perform(curl);
            }
            curl_easy_cleanup(curl);
        });
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void CurlEasyGet4(benchmark::State& state) { curlEasyFour(state, "/get", false); }
void CurlEasyPost4(benchmark::State& state) { curlEasyFour(state, "/post", true); }

// ---- asynchronous: libcurl as a desktop program would drive it ----

// One worker thread owns a multi handle and at most four easy handles (their
// connections are kept between transfers). The main thread submits requests;
// the worker, waiting in curl_multi_poll, is woken to add them, and posts
// each completion to the main run loop.
class CurlWorker {
public:
    CurlWorker(std::string url, bool post) : url_(std::move(url)), post_(post), multi_(curl_multi_init()) {
        thread_ = std::thread([this] { work(); });
    }
    ~CurlWorker() {
        stop_ = true;
        curl_multi_wakeup(multi_);
        thread_.join();
        for (CURL* h : idle_) curl_easy_cleanup(h);
        curl_multi_cleanup(multi_);
    }

    // Main thread: `done` runs on the main run loop when the transfer ends.
    void submit(std::function<void(CURLcode)> done) {
        {
            std::lock_guard lock(mutex_);
            submitted_.push_back(std::move(done));
        }
        curl_multi_wakeup(multi_);
    }

private:
    struct Transfer {
        std::function<void(CURLcode)> done;
        std::string sink;
    };

    void work() {
        std::deque<std::function<void(CURLcode)>> waiting;
        std::map<CURL*, Transfer> running;
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                while (!submitted_.empty()) {
                    waiting.push_back(std::move(submitted_.front()));
                    submitted_.pop_front();
                }
            }
            while (!waiting.empty() && running.size() < 4) {
                CURL* h = nullptr;
                if (!idle_.empty()) {
                    h = idle_.back();
                    idle_.pop_back();
                } else {
                    h = curlHandle(url_, post_, nullptr);
                }
                Transfer& t = running[h];
                t.done = std::move(waiting.front());
                waiting.pop_front();
                t.sink.clear();
                curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.sink);
                curl_multi_add_handle(multi_, h);
            }
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
                if (m->msg != CURLMSG_DONE) continue;
                CURL* h = m->easy_handle;
                const CURLcode code = m->data.result;
                curl_multi_remove_handle(multi_, h);
                auto it = running.find(h);
                pv::RunLoop::main().post([done = std::move(it->second.done), code] { done(code); });
                running.erase(it);
                idle_.push_back(h);
            }
            if (!waiting.empty() && running.size() < 4) continue;
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        for (CURL* h : idle_) curl_multi_remove_handle(multi_, h);
    }

    const std::string url_;
    const bool post_;
    CURLM* const multi_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<std::function<void(CURLcode)>> submitted_;  // under mutex_
    std::vector<CURL*> idle_;                              // worker's
    std::thread thread_;
};

void curlWorkerOne(benchmark::State& state, const char* path, bool post) {
    CurlWorker worker(server().url(path), post);
    int done = 0;
    for (auto _ : state) {
        const int before = done;
        worker.submit([&done](CURLcode) { ++done; });
        pv::RunLoop::main().runUntil([&] { return done > before; }, std::chrono::seconds(10));
    }
    state.SetItemsProcessed(state.iterations());
}
void CurlWorkerGet(benchmark::State& state) { curlWorkerOne(state, "/get", false); }
void CurlWorkerPost(benchmark::State& state) { curlWorkerOne(state, "/post", true); }

void curlWorkerBatch(benchmark::State& state, const char* path, bool post) {
    CurlWorker worker(server().url(path), post);
    int done = 0;
    for (auto _ : state) {
        const int before = done;
        for (int i = 0; i < kBatch; ++i) worker.submit([&done](CURLcode) { ++done; });
        pv::RunLoop::main().runUntil([&] { return done - before == kBatch; }, std::chrono::seconds(30));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void CurlWorkerGet4(benchmark::State& state) { curlWorkerBatch(state, "/get", false); }
void CurlWorkerPost4(benchmark::State& state) { curlWorkerBatch(state, "/post", true); }

// Heap bytes in use (not resident pages, which the allocator keeps for reuse).
long residentKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Memory for 1000 requests waiting in a suspended queue, then run; repeated
// rounds show whether it stays flat.
void QueuedThousand(benchmark::State& state) {
    const pv::Url url = *pv::Url::parse(server().url("/get"));
    const long start = residentKiB();
    long peakGrowth = 0, lastAfter = 0, afterFirst = 0;
    for (auto _ : state) {
        auto queue = pv::PVNetworkQueue::queue();
        Waiter waiter;
        const long before = residentKiB();
        std::vector<std::shared_ptr<pv::PVHTTPRequest>> requests;
        for (int i = 0; i < 1000; ++i) {
            auto r = pv::PVHTTPRequest::requestWithURL(url);
            r->setDelegate(&waiter);
            queue->addOperation(r);
        }
        peakGrowth = std::max(peakGrowth, residentKiB() - before);
        queue->go();
        pv::RunLoop::main().runUntil([&] { return waiter.done == 1000; }, std::chrono::seconds(60));
        pv::RunLoop::main().runUntil([&] { return queue->operationCount() == 0; }, std::chrono::seconds(10));
        lastAfter = residentKiB();
        if (afterFirst == 0) afterFirst = lastAfter;
    }
    state.counters["queued_KiB"] = static_cast<double>(peakGrowth);
    state.counters["first_round_KiB"] = static_cast<double>(afterFirst - start);
    // Flat memory: later rounds add nothing the first did not.
    state.counters["later_rounds_KiB"] = static_cast<double>(lastAfter - afterFirst);
    state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(OursSyncGet)->UseRealTime();
BENCHMARK(OursKeepAliveGet)->UseRealTime();
BENCHMARK(CurlKeepAliveGet)->UseRealTime();
BENCHMARK(CurlWorkerGet)->UseRealTime();
BENCHMARK(OursSyncPost)->UseRealTime();
BENCHMARK(OursFormPost)->UseRealTime();
BENCHMARK(CurlFormPost)->UseRealTime();
BENCHMARK(CurlWorkerPost)->UseRealTime();
BENCHMARK(OursSyncGet4)->UseRealTime();
BENCHMARK(OursKeepAliveGet4)->UseRealTime();
BENCHMARK(CurlEasyGet4)->UseRealTime();
BENCHMARK(CurlWorkerGet4)->UseRealTime();
BENCHMARK(CurlKeepAliveGet4)->UseRealTime();
BENCHMARK(OursSyncPost4)->UseRealTime();
BENCHMARK(OursFormPost4)->UseRealTime();
BENCHMARK(CurlEasyPost4)->UseRealTime();
BENCHMARK(CurlWorkerPost4)->UseRealTime();
BENCHMARK(CurlFormPost4)->UseRealTime();
BENCHMARK(QueuedThousand)->UseRealTime()->Iterations(30);

// Keeps every repetition's rate, so the ratios can be told from more than the
// last one.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> rates;  // by benchmark, one per repetition
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates[r.run_name.function_name].push_back(it->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as the program sets it at its start, for both clients' rows.
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Repetition k of ours against repetition k of libcurl's: the median of
    // those ratios, and the lowest and highest.
    auto ratio = [&](const char* label, const char* ours, const char* theirs, bool goal) {
        auto a = reporter.rates.find(ours);
        auto b = reporter.rates.find(theirs);
        if (a == reporter.rates.end() || b == reporter.rates.end()) return;
        std::vector<double> ratios;
        for (std::size_t k = 0; k < std::min(a->second.size(), b->second.size()); ++k)
            if (b->second[k] > 0) ratios.push_back(a->second[k] / b->second[k]);
        if (ratios.empty()) return;
        // Rates in, time ratios out: ours ÷ libcurl's time is their rate ÷ ours.
        for (double& r : ratios) r = 1 / r;
        std::printf("%-24s %8.0f req/s   libcurl %8.0f req/s   time ratio %.2f (%.2f-%.2f over %zu)%s\n", label,
                    median(a->second), median(b->second), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    ratios.size(), goal ? "; goal <= 1.00" : "");
    };
    std::printf("\nours / libcurl time per request\n");
    ratio("get sync/easy", "OursSyncGet", "CurlKeepAliveGet", true);
    ratio("get async/multi worker", "OursKeepAliveGet", "CurlWorkerGet", true);
    ratio("get async/easy (raw)", "OursKeepAliveGet", "CurlKeepAliveGet", false);
    ratio("post sync/easy", "OursSyncPost", "CurlFormPost", true);
    ratio("post async/multi worker", "OursFormPost", "CurlWorkerPost", true);
    ratio("post async/easy (raw)", "OursFormPost", "CurlFormPost", false);
    ratio("get x4 sync/easy", "OursSyncGet4", "CurlEasyGet4", true);
    ratio("get x4 async/worker", "OursKeepAliveGet4", "CurlWorkerGet4", true);
    ratio("get x4 async/multi (raw)", "OursKeepAliveGet4", "CurlKeepAliveGet4", false);
    ratio("post x4 sync/easy", "OursSyncPost4", "CurlEasyPost4", true);
    ratio("post x4 async/worker", "OursFormPost4", "CurlWorkerPost4", true);
    ratio("post x4 async/multi (raw)", "OursFormPost4", "CurlFormPost4", false);
    curl_global_cleanup();
    return 0;
}
