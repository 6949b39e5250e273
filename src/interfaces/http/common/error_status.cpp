/*
 * Turns a service's error into an HTTP answer. The error's kind, taken as a number, picks a row of
 * a constexpr table, and the status found there goes with the error's display text into the
 * two-argument error_response.
 */
#include "interfaces/http/common/error_status.hpp"

#include "interfaces/http/common/api_response.hpp"
#include "shared/errors/kind_table.hpp"

#include <array>

namespace velkora::http {
namespace {

using Kind = shared::DomainError::Kind;

struct KindStatus {
    Kind kind;
    unsigned status;
};
constexpr std::array kStatus{
    KindStatus{Kind::NotFound, 404},       KindStatus{Kind::Validation, 400},
    KindStatus{Kind::Conflict, 409},       KindStatus{Kind::Unauthorized, 401},
    KindStatus{Kind::Forbidden, 403},      KindStatus{Kind::ChargePointOffline, 404},
    KindStatus{Kind::CommandTimeout, 500}, KindStatus{Kind::Storage, 500},
    KindStatus{Kind::StationCommand, 500}, KindStatus{Kind::Internal, 500},
    KindStatus{Kind::Unavailable, 503},
};

// The lookup goes by position and does not compare the kind field, so a misplaced row would
// silently answer with another kind's status.
static_assert(shared::lists_kinds_in_order(kStatus), "kStatus lists every kind once, in declaration order");

}  // namespace

unsigned status_for(const shared::DomainError& error) noexcept {
    const auto i = static_cast<std::size_t>(error.kind());
    // A number past the table's end answers 500 instead of reading out of bounds.
    return i < kStatus.size() ? kStatus[i].status : 500;
}

Response error_response(const shared::DomainError& error) {
    return error_response(status_for(error), error.display());
}

}  // namespace velkora::http
