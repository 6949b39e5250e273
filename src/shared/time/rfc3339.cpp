/*
 * Converts between UTC instants and RFC 3339 text. The format functions share one formatter and
 * differ only in fraction mode and suffix. Parsing moves a cursor over the text that remembers its
 * first error, so the fields are read in a row and the error is checked once before the date is
 * built. Range checks follow, and the offset is then subtracted to reach UTC.
 */
#include "shared/time/rfc3339.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace velkora::shared {
namespace {

using namespace std::chrono;

enum class Fraction { shortest, millis };

std::string format(UtcTime t, Fraction fraction, std::string_view suffix) {
    // floor rounds towards the past, so an instant before 1970 gets the day that contains it and t
    // - day is never negative. One nanosecond before the epoch gives 1969-12-31 and
    // 23:59:59.999999999.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    // The time within a day fits 64-bit nanoseconds, so narrowing from the 128-bit count loses
    // nothing.
    const hh_mm_ss<nanoseconds> hms{duration_cast<nanoseconds>(t - day)};
    const auto sub = hms.subseconds().count();

    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (fraction == Fraction::millis) {
        // Cuts off and does not round: 1,999,999 ns gives ".001".
        out += fmt::format(".{:03}", sub / 1'000'000);
    } else if (sub != 0) {
        // Shortest of 3, 6 or 9 digits that is exact.
        if (sub % 1'000'000 == 0) {
            out += fmt::format(".{:03}", sub / 1'000'000);
        } else if (sub % 1'000 == 0) {
            out += fmt::format(".{:06}", sub / 1'000);
        } else {
            // 1,500 ns is no whole number of microseconds and gives ".000001500".
            out += fmt::format(".{:09}", sub);
        }
    }
    out += suffix;
    return out;
}

constexpr std::string_view kPremature = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";

// Reads left to right; the first failure is kept and every later read is a no-op.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::string_view> error() const { return error_; }
    bool at_end() const { return pos_ == text_.size(); }
    // Empty after a failure as well as at the end, so tests such as `peek() == '.'` turn false and
    // digit loops stop.
    std::optional<char> peek() const {
        if (error_ || at_end()) return std::nullopt;
        return text_[pos_];
    }
    // Has no check of its own: call it only after peek() gave a character, or the position passes
    // the end and at_end() stays false.
    void skip() { ++pos_; }
    void fail(std::string_view why) {
        if (!error_) error_ = why;
    }

    // Exactly `n` decimal digits.
    int digits(int n) {
        // Gives 0 on a failure, old or new, so callers may go on computing until they check
        // error().
        int value = 0;
        for (int i = 0; i < n && !error_; ++i) {
            auto c = peek();
            if (!c || *c < '0' || *c > '9') {
                // A wrong character and a text that stops short get different messages.
                fail(c ? kInvalid : kPremature);
                return 0;
            }
            value = value * 10 + (*c - '0');
            skip();
        }
        return value;
    }

    // One character out of `any_of`.
    void expect(std::string_view any_of) {
        if (error_) return;
        auto c = peek();
        if (!c) return fail(kPremature);
        if (any_of.find(*c) == std::string_view::npos) return fail(kInvalid);
        skip();
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<std::string_view> error_;
};


}  // namespace

UtcTime utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(UtcTime t) { return format(t, Fraction::shortest, "+00:00"); }
std::string format_rfc3339_z(UtcTime t) { return format(t, Fraction::shortest, "Z"); }
std::string format_rfc3339_millis(UtcTime t) { return format(t, Fraction::millis, "Z"); }

std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text) {
    Reader in(text);
    const int year = in.digits(4);
    in.expect("-");
    const int month = in.digits(2);
    in.expect("-");
    const int day = in.digits(2);
    in.expect("Tt ");
    const int hour = in.digits(2);
    in.expect(":");
    const int minute = in.digits(2);
    in.expect(":");
    const int second = in.digits(2);

    std::int64_t nanos = 0;
    if (in.peek() == '.') {
        in.skip();
        int count = 0;
        // Consumes digits of any number but keeps nine, so nanos stays below 10^9 however long the
        // fraction is.
        for (auto c = in.peek(); c && *c >= '0' && *c <= '9'; c = in.peek(), ++count) {
            if (count < 9) nanos = nanos * 10 + (*c - '0');
            in.skip();
        }
        if (count == 0) in.fail(in.at_end() ? kPremature : kInvalid);
        // Scales a short fraction up to nanoseconds: ".25" leaves 25 after two digits, and seven
        // more factors of ten make 250,000,000.
        for (int i = count; i < 9; ++i) nanos *= 10;
    }

    int offset_minutes = 0;
    if (auto zone = in.peek(); zone == 'Z' || zone == 'z') {
        in.skip();
    } else if (zone == '+' || zone == '-') {
        in.skip();
        const int off_h = in.digits(2);
        in.expect(":");
        const int off_m = in.digits(2);
        if (off_h > 23 || off_m > 59) in.fail(kOutOfRange);
        // "-05:30" gives -330 and "+02:00" gives 120.
        offset_minutes = (off_h * 60 + off_m) * (zone == '-' ? -1 : 1);
    } else {
        // The zone is mandatory. After an earlier failure `zone` is empty too, but fail() keeps
        // the first message.
        in.fail(zone ? kInvalid : kPremature);
    }
    if (!in.error() && !in.at_end()) in.fail("trailing input");
    // Must come before the fields are used, since a failed read leaves zeros in them.
    if (auto why = in.error()) return std::unexpected(std::string(*why));

    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses dates such as 30 February or month 0. Second 60 is let through in any minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::unexpected(std::string(kOutOfRange));
    // A leap second (second 60) has no instant of its own on this clock: it reads as the last
    // instant of its minute, so that it sorts after every earlier second and before the next minute.
    if (second == 60) nanos = 999'999'999;

    // The offset is taken away from the local time: 10:00 at +02:00 is 08:00 UTC. Second 60 counts
    // as 59 here, and the nanoseconds set above carry it to the end of that second.
    const std::int64_t secs = sys_days{ymd}.time_since_epoch() / 1s + std::int64_t{hour} * 3600 +
                              std::int64_t{minute} * 60 + std::min(second, 59) - std::int64_t{offset_minutes} * 60;
    // The seconds are widened to the 128-bit type before the nanoseconds are added, so years far
    // from 1970 do not overflow.
    const UtcTime t = UtcTime{seconds{secs}} + nanoseconds{nanos};
    // An offset can carry a text of year 0000 or 9999 past what the UTC texts can write.
    if (t < kEarliestUtc || t > kLatestUtc) return std::unexpected(std::string(kOutOfRange));
    return t;
}

}  // namespace velkora::shared
