/*
 * Keeps named counters, gauges and histograms in memory and renders them as Prometheus text.
 * Callers get a metric from the registry by name and label set, created on first use, and then
 * update it directly without the registry's lock. Counters and gauges are updated by atomic loops,
 * while a histogram guards its counts, sum and total with its own mutex. The registry mutex covers
 * the family map, and rendering holds it while reading each metric's current value.
 */
#include "shared/metrics/metrics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkora::shared::metrics {

void Counter::inc(double by) {
    if (by < 0) return;  // counters never go down
    double cur = value_.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the sum is recomputed from the latest value and no
    // concurrent increment is lost. Relaxed order is enough for the number itself, but it
    // publishes no other memory.
    while (!value_.compare_exchange_weak(cur, cur + by, std::memory_order_relaxed)) {
    }
}

void Gauge::add(double by) {
    double cur = value_.load(std::memory_order_relaxed);
    while (!value_.compare_exchange_weak(cur, cur + by, std::memory_order_relaxed)) {
    }
}

// counts_ has one slot more than the bounds, for values above the last. Its size is read from
// bounds_ after the move, so bounds_ must be declared before counts_ in the class.
Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {
    // The binary search in observe needs ascending bounds.
    std::ranges::sort(bounds_);
}

void Histogram::observe(double v) {
    // Finds the first bound not below v, so upper bounds are inclusive: with the default buckets
    // 0.1 lands in slot 4 and 12 in slot 11, the overflow slot.
    auto idx = static_cast<std::size_t>(std::ranges::lower_bound(bounds_, v) - bounds_.begin());
    std::lock_guard lock(mutex_);
    ++counts_[idx];
    sum_ += v;
    ++count_;
}

// Turns per-slot counts into running totals, so {2, 0, 3} becomes {2, 2, 5}. Sum and count are
// copied under the same lock, so the last total equals count.
Histogram::Snapshot Histogram::snapshot() const {
    Snapshot s;
    s.bounds = bounds_;
    std::lock_guard lock(mutex_);
    std::uint64_t acc = 0;
    for (auto c : counts_) {
        acc += c;
        s.cumulative.push_back(acc);
    }
    s.sum = sum_;
    s.count = count_;
    return s;
}

Registry& Registry::global() {
    static Registry registry;
    return registry;
}

const std::vector<double>& Registry::default_buckets() {
    static const std::vector<double> b{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    return b;
}

// Call with mutex_ held. An existing family keeps its kind, whatever kind is passed.
Registry::Family& Registry::family(std::string_view name, Kind kind) {
    auto it = families_.find(name);
    if (it == families_.end()) {
        it = families_.emplace(std::string(name), Family{}).first;
        it->second.kind = kind;
    }
    return it->second;
}

void Registry::describe(std::string_view name, Kind kind, std::string_view help) {
    std::lock_guard lock(mutex_);
    auto& f = family(name, kind);
    // Overrides the kind when the family already existed.
    f.kind = kind;
    f.help = help;
}

Counter& Registry::counter(std::string_view name, const Labels& labels) {
    std::lock_guard lock(mutex_);
    auto& slot = family(name, Kind::counter).counters[labels];
    // The metric lives on the heap, so the returned reference stays good while the map grows.
    if (!slot) slot = std::make_unique<Counter>();
    return *slot;
}

Gauge& Registry::gauge(std::string_view name, const Labels& labels) {
    std::lock_guard lock(mutex_);
    auto& slot = family(name, Kind::gauge).gauges[labels];
    if (!slot) slot = std::make_unique<Gauge>();
    return *slot;
}

Histogram& Registry::histogram(std::string_view name, const Labels& labels, const std::vector<double>& bounds) {
    std::lock_guard lock(mutex_);
    auto& slot = family(name, Kind::histogram).histograms[labels];
    // The bounds count only on creation; later calls with other bounds get the existing histogram.
    if (!slot) slot = std::make_unique<Histogram>(bounds);
    return *slot;
}

double Registry::counter_value(std::string_view name, const Labels& labels) const {
    std::lock_guard lock(mutex_);
    auto it = families_.find(name);
    // Reading an unknown name or label set gives 0 and creates nothing.
    if (it == families_.end()) return 0;
    auto s = it->second.counters.find(labels);
    return s == it->second.counters.end() ? 0 : s->second->value();
}

double Registry::gauge_value(std::string_view name, const Labels& labels) const {
    std::lock_guard lock(mutex_);
    auto it = families_.find(name);
    if (it == families_.end()) return 0;
    auto s = it->second.gauges.find(labels);
    return s == it->second.gauges.end() ? 0 : s->second->value();
}

std::string format_sample(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    // Writes the shortest text that reads back as the same double, whatever the locale: 0.1 gives
    // 0.1 and 100000 gives 1e+05.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

namespace {

// A raw quote would end the label value early, and a raw line break would split the sample line.
void escape_label(std::string& out, std::string_view v) {
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
}

// The extra pair goes last, as in {code="200",le="0.5"}; with no labels and no extra, even the
// braces are left out.
void write_labels(std::string& out, const Labels& labels, const std::pair<std::string, std::string>* extra = nullptr) {
    if (labels.empty() && !extra) return;
    out += '{';
    bool first = true;
    auto put = [&](const std::string& k, const std::string& v) {
        if (!first) out += ',';
        first = false;
        out += k;
        out += "=\"";
        escape_label(out, v);
        out += '"';
    };
    for (auto& [k, v] : labels) put(k, v);
    if (extra) put(extra->first, extra->second);
    out += '}';
}

std::string_view kind_name(Kind k) {
    switch (k) {
        case Kind::counter: return "counter";
        case Kind::gauge: return "gauge";
        case Kind::histogram: return "histogram";
    }
    return "untyped";
}

}  // namespace

std::string Registry::render() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (auto& [name, f] : families_) {
        // A family that was described but never used prints nothing.
        if (f.counters.empty() && f.gauges.empty() && f.histograms.empty()) continue;
        if (!f.help.empty()) {
            out += "# HELP " + name + ' ' + f.help + '\n';
        }
        out += "# TYPE " + name + ' ' + std::string(kind_name(f.kind)) + '\n';
        for (auto& [labels, c] : f.counters) {
            out += name;
            write_labels(out, labels);
            out += ' ' + format_sample(c->value()) + '\n';
        }
        for (auto& [labels, g] : f.gauges) {
            out += name;
            write_labels(out, labels);
            out += ' ' + format_sample(g->value()) + '\n';
        }
        for (auto& [labels, h] : f.histograms) {
            // Takes the histogram's mutex inside the registry's, so code holding a histogram's
            // mutex must not call into the registry.
            auto s = h->snapshot();
            // Runs one past the last bound to write the +Inf bucket, so 11 bounds give 12 bucket
            // lines.
            for (std::size_t i = 0; i <= s.bounds.size(); ++i) {
                std::pair<std::string, std::string> le{"le", i < s.bounds.size() ? format_sample(s.bounds[i]) : "+Inf"};
                out += name + "_bucket";
                write_labels(out, labels, &le);
                out += ' ' + std::to_string(s.cumulative[i]) + '\n';
            }
            out += name + "_sum";
            write_labels(out, labels);
            out += ' ' + format_sample(s.sum) + '\n';
            out += name + "_count";
            write_labels(out, labels);
            out += ' ' + std::to_string(s.count) + '\n';
        }
    }
    return out;
}

}  // namespace velkora::shared::metrics
