#include "shared/metrics/metrics.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace m = velkora::shared::metrics;
namespace lg = velkora::log;

TEST(Metrics, RendersCountersGaugesAndHistograms) {
    m::Registry r;
    r.describe("requests_total", m::Kind::counter, "Requests");
    r.counter("requests_total", {{"method", "GET"}}).inc();
    r.counter("requests_total", {{"method", "GET"}}).inc(2);
    r.gauge("connected").set(3);
    r.histogram("latency_seconds", {}, {0.1, 1}).observe(0.5);
    auto text = r.render();
    EXPECT_NE(text.find("# HELP requests_total Requests\n# TYPE requests_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("requests_total{method=\"GET\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("connected 3\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"0.1\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"1\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"+Inf\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_count 1\n"), std::string::npos);
    EXPECT_EQ(r.counter_value("requests_total", {{"method", "GET"}}), 3);
}

TEST(Logging, FilterTextsAndCapture) {
    struct Case { const char* filter; bool ok; };
    for (auto c : {Case{"debug", true}, Case{"ws=debug,db=warn", true}, Case{"info,ws=trace", true},
                   Case{"loud", false}, Case{"ws=", false}, Case{"", false}, Case{",", false}}) {
        EXPECT_EQ(lg::set_filter(c.filter), c.ok) << c.filter;
    }
    lg::set_filter("info");
    lg::Capture cap;
    lg::Logger("ws").with(lg::Level::warn, "Connection refused", {{"ip", "127.0.0.1"}, {"count", 3}});
    lg::info("Hello {}", "there");
    EXPECT_TRUE(cap.contains(lg::Level::warn, "Connection refused ip=127.0.0.1 count=3"));
    EXPECT_TRUE(cap.contains("Hello there"));
}

TEST(Runtime, RunBlockingResumesWithResultAndException) {
    velkora::shared::Runtime rt(2);
    velkora::shared::BlockingPool pool(1);
    namespace asio = boost::asio;
    auto fut = asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<int> {
        int v = co_await velkora::shared::run_blocking(pool, [] { return 41; });
        try {
            co_await velkora::shared::run_blocking(pool, []() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            ++v;
        }
        co_return v;
    }, asio::use_future);
    EXPECT_EQ(fut.get(), 42);
}
