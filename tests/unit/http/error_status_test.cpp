// The one table from a service error to the status of its REST answer.
#include "interfaces/http/common/error_status.hpp"

#include <gtest/gtest.h>

namespace velkora::http {
namespace {

using shared::DomainError;

// The rows are listed by hand and nothing loops over the kinds, so a new kind is tested only once
// it has a row here.
TEST(StatusFor, EveryKindHasItsStatus) {
    struct Case {
        DomainError error;
        unsigned status;
    };
    // An offline charge point answers 404 like an unknown id, and a command timeout answers 500.
    // The storage fault makes no difference: busy and duplicate are 500 too, not 503 or 409. A
    // refusal takes the status of the kind it is given.
    const Case cases[] = {
        {DomainError::not_found("IdTag", "id_tag", "T1"), 404},
        {DomainError::validation("bad"), 400},
        {DomainError::conflict("taken"), 409},
        {DomainError::unauthorized("who"), 401},
        {DomainError::forbidden("no"), 403},
        {DomainError::charge_point_offline("CP1"), 404},
        {DomainError::command_timeout("Reset"), 500},
        {DomainError::storage("disk I/O error"), 500},
        {DomainError::storage("locked", DomainError::StorageFault::busy), 500},
        {DomainError::storage("UNIQUE", DomainError::StorageFault::duplicate), 500},
        {DomainError::station_command("Response timeout"), 500},
        {DomainError::internal("Failed to hash password: x"), 500},
        {DomainError::unavailable("Command queue full for charge point CP1: 2 commands waiting"), 503},
        {DomainError::refusal(DomainError::Kind::Conflict, "Connector 1 is charging"), 409},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_for(c.error), c.status) << c.error.debug();
        // The full response must carry the same status as the bare lookup, and its body must
        // contain the display text of the error, for 500 answers as well.
        const auto answer = error_response(c.error);
        EXPECT_EQ(answer.status, c.status) << c.error.debug();
        EXPECT_NE(answer.body.find(c.error.display()), std::string::npos) << answer.body;
    }
}

}  // namespace
}  // namespace velkora::http
