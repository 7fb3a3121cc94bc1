// Bandwidth throttling: the meter's accounting second by second (on made-up
// times), and requests held back by it on loopback (short, bounded waits).
#include <gtest/gtest.h>

#include "http/bandwidth_throttle.h"
#include "http/http_request_internal.h"
#include "http/input_stream.h"
#include "request_fixture.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;
using Clock = BandwidthThrottle::Clock;

TEST(BandwidthMeter, SecondsAreRecordedAndAveragedOverTheLastFew) {
    BandwidthThrottle meter;
    const auto t0 = Clock::time_point{} + 1000s;
    meter.measure(t0);  // no second yet: one starts
    EXPECT_EQ(meter.measurementDate(), t0 + 1s);
    meter.incrementUsed(300);
    meter.measure(t0 + 500ms);  // within the second: nothing recorded
    EXPECT_EQ(meter.usedInLastSecond(), 300u);
    meter.measure(t0 + 1s);
    EXPECT_EQ(meter.tracker(), (std::vector<unsigned long>{0, 300}));
    EXPECT_EQ(meter.averagePerSecond(), 150u);
    EXPECT_EQ(meter.usedInLastSecond(), 0u);
    // Two and a half seconds late: three seconds' entries go before this one is kept.
    meter.incrementUsed(900);
    meter.record(t0 + 2s + 2500ms);
    EXPECT_EQ(meter.tracker(), (std::vector<unsigned long>{900}));
    for (int i = 0; i < 7; ++i) {
        meter.incrementUsed(100);
        meter.record(*meter.measurementDate());
    }
    EXPECT_EQ(meter.tracker().size(), 6u);  // five kept, then this second's
    EXPECT_EQ(meter.averagePerSecond(), 100u);
    // A second with nothing counted empties the history.
    meter.record(*meter.measurementDate());
    EXPECT_EQ(meter.tracker(), (std::vector<unsigned long>{0}));
    EXPECT_EQ(meter.averagePerSecond(), 0u);
}

TEST(BandwidthMeter, ALimitSetsReadLengthsAndTheWakeUpTime) {
    BandwidthThrottle meter;
    EXPECT_FALSE(meter.isThrottled());
    meter.setMaxBandwidthPerSecond(1000);
    EXPECT_TRUE(meter.isThrottled());
    const auto t0 = Clock::time_point{} + 50s;
    meter.measure(t0);
    struct Step {
        unsigned long usedBefore;
        unsigned long expectedLength;
    } steps[] = {{0, 250}, {250, 250}, {800, 200}, {1000, 0}, {1200, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.usedBefore);
        meter.incrementUsed(step.usedBefore - meter.usedInLastSecond());
        EXPECT_EQ(meter.maxUploadReadLength(t0 + 100ms), step.expectedLength);
    }
    // Nothing left: reading waits for the end of the second.
    EXPECT_EQ(meter.wakeUpTime(), t0 + 1s);
    // Half again over the limit: half a second past it.
    meter.incrementUsed(300);  // 1500 used of 1000
    meter.measure(t0 + 200ms);
    EXPECT_EQ(meter.wakeUpTime(), t0 + 1s + 500ms);
    EXPECT_EQ(meter.budget(), -500);
}

TEST(BandwidthMeter, CellularOnlyThrottlingFollowsTheNetwork) {
    BandwidthThrottle meter;
    meter.setWWANOnly(true, 14800);
    EXPECT_EQ(meter.maxBandwidthPerSecond(), 14800u);
    EXPECT_FALSE(meter.isThrottled());  // not on the cellular network
    meter.setOnWWAN(true);
    EXPECT_TRUE(meter.isThrottled());
    meter.setWWANOnly(false, 0);
    EXPECT_FALSE(meter.isThrottled());
    EXPECT_EQ(meter.maxBandwidthPerSecond(), 0u);
}

class HttpThrottling : public ::testing::Test {
protected:
    void TearDown() override {
        PVHTTPRequest::setMaxBandwidthPerSecond(0);
        httpClass().bandwidth.reset();
    }
};

TEST_F(HttpThrottling, ADownloadIsHeldToTheLimit) {
    HttpTestServer server;
    ScriptedReply big;
    big.body = std::string(40000, 'd');
    server.route("/big", big);
    PVHTTPRequest::setMaxBandwidthPerSecond(20000);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/big")));
    RecordingDelegate delegate;
    const auto start = Clock::now();
    ASSERT_TRUE(runToReport(*request, delegate));
    const auto took = Clock::now() - start;
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(request->responseData()->size(), 40000u);
    // Twice the limit: the second half waits for the next second.
    EXPECT_GE(took, 750ms);
    EXPECT_GT(PVHTTPRequest::averageBandwidthUsedPerSecond(), 0u);
}

TEST_F(HttpThrottling, AnUploadBodyIsHeldBackAndArrivesWhole) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = std::to_string(r.body.size()) + (r.body == std::string(20000, 'u') ? " intact" : " damaged");
        return a;
    });
    PVHTTPRequest::setMaxBandwidthPerSecond(16000);
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/upload")));
    request->appendPostData(std::string(20000, 'u'));
    RecordingDelegate delegate;
    const auto start = Clock::now();
    ASSERT_TRUE(runToReport(*request, delegate));
    const auto took = Clock::now() - start;
    EXPECT_EQ(request->responseString(), "20000 intact");
    EXPECT_GE(took, 750ms);
}

TEST_F(HttpThrottling, WithoutALimitNothingWaitsAndTheMeterStillCounts) {
    HttpTestServer server;
    ScriptedReply big;
    big.body = std::string(40000, 'd');
    server.route("/big", big);
    httpClass().bandwidth.reset();
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/big")));
    RecordingDelegate delegate;
    const auto start = Clock::now();
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(request->responseData()->size(), 40000u);
    EXPECT_FALSE(PVHTTPRequest::isBandwidthThrottled());
    EXPECT_FALSE(httpClass().bandwidth.wakeUpTime());
    EXPECT_LT(Clock::now() - start, 5s);
    unsigned long counted = httpClass().bandwidth.usedInLastSecond();
    for (unsigned long second : httpClass().bandwidth.tracker()) counted += second;
    EXPECT_GE(counted, 40000u);
}

TEST_F(HttpThrottling, CellularOnlyThrottlingOnAMachineWithoutCellular) {
    PVHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
    EXPECT_EQ(PVHTTPRequest::maxBandwidthPerSecond(), 14800u);
    EXPECT_FALSE(PVHTTPRequest::isNetworkReachableViaWWAN());
    EXPECT_FALSE(PVHTTPRequest::isBandwidthThrottled());
    PVHTTPRequest::reachabilityChanged();
    EXPECT_FALSE(PVHTTPRequest::isBandwidthThrottled());
    PVHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_EQ(PVHTTPRequest::maxBandwidthPerSecond(), 0u);
}


class RecordingStreamDelegate : public NSStreamDelegate {
public:
    std::vector<NSStreamEvent> events;
    void stream(NSInputStream&, NSStreamEvent event) override { events.push_back(event); }
};

TEST_F(HttpThrottling, TheBodyStreamPassesTheWrappedStreamThroughAndReadsOneByteOnceTheAllowanceIsUsed) {
    auto request = PVHTTPRequest::requestWithURL(urlOf("http://127.0.0.1:1/"));
    auto body = PVInputStream::inputStreamWithData(Data(100, 'b'), request.get());
    NSInputStream& inner = *body->stream();
    EXPECT_EQ(body->request(), request.get());
    EXPECT_EQ(body->streamStatus(), NSStreamStatusNotOpen);
    // Properties both ways.
    EXPECT_TRUE(body->setProperty(Value("through"), "set-on-wrapper"));
    EXPECT_EQ(inner.propertyForKey("set-on-wrapper"), Value("through"));
    inner.setProperty(Value(7), "set-on-stream");
    EXPECT_EQ(body->propertyForKey("set-on-stream"), Value(7));
    // The delegate and the scheduling are the wrapped stream's: its events arrive.
    RecordingStreamDelegate delegate;
    body->setDelegate(&delegate);
    EXPECT_EQ(inner.delegate(), &delegate);
    body->scheduleInRunLoop(RunLoop::main(), kNSStreamRunLoopDefaultMode);
    body->open();
    EXPECT_EQ(inner.streamStatus(), NSStreamStatusOpen);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.events.size() >= 2; }, 5s));
    EXPECT_EQ(delegate.events[0], NSStreamEventOpenCompleted);
    EXPECT_EQ(delegate.events[1], NSStreamEventHasBytesAvailable);

    std::uint8_t buffer[64];
    // Without throttling a read asks for what it was given and the meter counts that.
    httpClass().bandwidth.reset();
    EXPECT_EQ(body->read(buffer, 10), 10);
    EXPECT_EQ(httpClass().bandwidth.usedInLastSecond(), 10u);
    // Throttled with this second's allowance used up: one byte.
    PVHTTPRequest::setMaxBandwidthPerSecond(1000);
    PVHTTPRequest::measureBandwidthUsage();
    PVHTTPRequest::incrementBandwidthUsedInLastSecond(1000);
    ASSERT_EQ(PVHTTPRequest::maxUploadReadLength(), 0u);
    EXPECT_EQ(body->read(buffer, sizeof buffer), 1);
    // Within the allowance: a quarter of the limit at most.
    httpClass().bandwidth.reset();
    PVHTTPRequest::setMaxBandwidthPerSecond(200);
    PVHTTPRequest::measureBandwidthUsage();
    EXPECT_EQ(body->read(buffer, sizeof buffer), 50);
    PVHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_EQ(body->read(buffer, sizeof buffer), 39);  // the rest of the 100 bytes
    EXPECT_EQ(body->streamStatus(), NSStreamStatusAtEnd);
    body->removeFromRunLoop(RunLoop::main(), kNSStreamRunLoopDefaultMode);
    body->close();
    EXPECT_EQ(inner.streamStatus(), NSStreamStatusClosed);

    // A file that cannot be opened: the wrapped stream's status and error.
    auto missing = PVInputStream::inputStreamWithFileAtPath("/nonexistent/body.bin", request.get());
    missing->open();
    EXPECT_EQ(missing->streamStatus(), NSStreamStatusError);
    ASSERT_TRUE(missing->streamError());
    EXPECT_EQ(missing->streamError(), missing->stream()->streamError());
    EXPECT_EQ(missing->read(buffer, sizeof buffer), -1);
}

}  // namespace
}  // namespace pv
