#pragma once
// The one refusal of test stores: an operation a test has not bound fails the test and answers
// an error that names it, so a new storage operation needs nothing in the fakes.
#include "shared/errors/domain_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkora::test {

inline shared::DomainError not_set_up(const char* op) {
    ADD_FAILURE() << "fake repositories: " << op << " is not set up in this test";
    return shared::DomainError::validation(std::string("fake: not set up in this test: ") + op);
}

// The refusal of a store whose operation a test has not bound.
inline shared::DomainError refuse_unbound(const std::string& operation) { return not_set_up(operation.c_str()); }

}  // namespace velkora::test
