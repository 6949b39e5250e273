// The storage port: an operation runs what its type was bound to, and one nobody bound is
// refused with an error that names it.
#include "domain/storage/store.hpp"
#include "support/run_async.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkora::domain::storage {
namespace {

namespace sample {
struct Rename {
    using Result = std::string;
    static constexpr Access access = Access::write;
    std::string from;
    std::string to;
};
struct Count {
    using Result = int;
    static constexpr Access access = Access::read;
};
}  // namespace sample

template <class Op, class... Inputs>
shared::Result<ResultOf<Op>> run(const Store& store, Inputs&&... inputs) {
    boost::asio::io_context io;
    return test::run_async(io, [&] { return store.run<Op>(std::forward<Inputs>(inputs)...); });
}

TEST(StoreTest, RunsTheHandlerBoundToTheOperationsType) {
    Store store;
    store.bind<sample::Rename>([](sample::Rename op) -> AsyncResult<std::string> { co_return op.from + "->" + op.to; });
    EXPECT_TRUE(store.bound<sample::Rename>());
    EXPECT_FALSE(store.bound<sample::Count>());
    EXPECT_EQ(run<sample::Rename>(store, std::string(40, 'a'), "b").value(), std::string(40, 'a') + "->b");
    const sample::Rename named{.from = "x", .to = "y"};
    EXPECT_EQ(run<sample::Rename>(store, named).value(), "x->y");
}

TEST(StoreTest, AnUnboundOperationIsRefusedByName) {
    const Store plain;
    const auto refused = run<sample::Count>(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Storage operation not available: {anonymous}::sample::Count");

    std::string asked;
    const Store fake([&](const std::string& operation) {
        asked = operation;
        return shared::DomainError::validation("not set up");
    });
    EXPECT_FALSE(run<sample::Rename>(fake, "a", "b"));
    EXPECT_EQ(asked, "{anonymous}::sample::Rename");
}

}  // namespace
}  // namespace velkora::domain::storage
