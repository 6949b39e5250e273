#pragma once
// A small Prometheus registry: counters, gauges and histograms keyed by name and label set,
// rendered in the text exposition format. Handles returned by the getters stay valid for the
// registry's lifetime, so hot paths look a series up once and keep the reference.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::shared::metrics {

using Labels = std::vector<std::pair<std::string, std::string>>;

class Counter {
public:
    void inc(double by = 1.0);
    double value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<double> value_{0.0};
};

class Gauge {
public:
    void set(double v) { value_.store(v, std::memory_order_relaxed); }
    void add(double by);
    void sub(double by) { add(-by); }
    double value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<double> value_{0.0};
};

class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void observe(double v);
    struct Snapshot {
        std::vector<double> bounds;
        std::vector<std::uint64_t> cumulative;  // one per bound, then +Inf
        double sum = 0;
        std::uint64_t count = 0;
    };
    Snapshot snapshot() const;

private:
    std::vector<double> bounds_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> counts_;  // per bucket, last is +Inf
    double sum_ = 0;
    std::uint64_t count_ = 0;
};

enum class Kind { counter, gauge, histogram };

class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The process-wide recorder: installed by the first server start, reused by later ones.
    static Registry& global();

    static const std::vector<double>& default_buckets();

    void describe(std::string_view name, Kind kind, std::string_view help);

    Counter& counter(std::string_view name, const Labels& labels = {});
    Gauge& gauge(std::string_view name, const Labels& labels = {});
    Histogram& histogram(std::string_view name, const Labels& labels = {},
                         const std::vector<double>& bounds = default_buckets());

    // Value of one series, 0 when it does not exist (for tests and views).
    double counter_value(std::string_view name, const Labels& labels = {}) const;
    double gauge_value(std::string_view name, const Labels& labels = {}) const;

    std::string render() const;

private:
    struct Family {
        Kind kind = Kind::counter;
        std::string help;
        std::map<Labels, std::unique_ptr<Counter>> counters;
        std::map<Labels, std::unique_ptr<Gauge>> gauges;
        std::map<Labels, std::unique_ptr<Histogram>> histograms;
    };
    Family& family(std::string_view name, Kind kind);

    mutable std::mutex mutex_;
    std::map<std::string, Family, std::less<>> families_;
};

// Shortest round-trip text of a sample value ("1", "0.25", "+Inf", "NaN").
std::string format_sample(double v);

}  // namespace velkora::shared::metrics
