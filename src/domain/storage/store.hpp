#pragma once
// The one port to stored data. A storage operation is a record: its inputs as members, what it
// answers as `Result`, and where it runs as `access`:
//
//   struct FindById {
//       using Result = std::optional<ChargePoint>;
//       static constexpr Access access = Access::read;
//       std::string id;
//   };
//
// `Store::run<Op>(inputs...)` hands the record to what was bound to its type: the database's SQL
// in the server (infrastructure/database/sql), a test's own answer in a fake. An operation
// nobody bound is refused with an error that names it, so a fake sets up only what its test
// uses. Bind everything before the first run; running is safe from any thread.
#include "domain/repositories/async_result.hpp"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::domain::storage {

enum class Access {
    read,    // on a read connection
    write,   // one job of the writer; what it wrote stays even when it answers an error of its own
    atomic,  // one job of the writer, all of it stored or (on an error) none
};

template <class Op>
concept Operation = std::movable<Op> && requires {
    typename Op::Result;
    { Op::access } -> std::convertible_to<Access>;
};

template <Operation Op>
using ResultOf = typename Op::Result;

// The operation's qualified type name, for errors and logs.
template <class Op>
std::string operation_name() {
    constexpr std::string_view pretty = __PRETTY_FUNCTION__;
    constexpr std::string_view key = "Op = ";
    constexpr auto start = pretty.find(key) + key.size();
    constexpr auto end = pretty.find_first_of(";]", start);
    std::string name(pretty.substr(start, end - start));
    if (constexpr std::string_view prefix = "velkora::domain::storage::"; name.starts_with(prefix))
        name.erase(0, prefix.size());
    return name;
}

class Store {
public:
    template <Operation Op>
    using Handler = std::function<AsyncResult<ResultOf<Op>>(Op)>;
    // What a refused operation answers; the default is an Internal error naming it.
    using Refusal = std::function<shared::DomainError(const std::string& operation)>;

    explicit Store(Refusal refuse = {}) : refuse_(std::move(refuse)) {}
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The record is built here from `inputs` (positionally, or one record of the type): g++ 12
    // destroys a braced temporary inside a co_await twice, so none may stand in the caller's.
    template <Operation Op, class... Inputs>
    AsyncResult<ResultOf<Op>> run(Inputs&&... inputs) const {
        if (const auto* handler = find<Op>()) return (*handler)(Op{std::forward<Inputs>(inputs)...});
        return refused<ResultOf<Op>>(operation_name<Op>());
    }

    template <Operation Op>
    void bind(Handler<Op> handler) {
        const auto slot = slot_of<Op>();
        if (handlers_.size() <= slot) handlers_.resize(slot + 1);
        handlers_[slot] = std::make_shared<Handler<Op>>(std::move(handler));
    }

    template <Operation Op>
    bool bound() const {
        return find<Op>() != nullptr;
    }

private:
    static std::size_t next_slot() noexcept;
    template <class Op>
    static std::size_t slot_of() noexcept {
        static const std::size_t slot = next_slot();
        return slot;
    }

    template <class Op>
    const Handler<Op>* find() const noexcept {
        const auto slot = slot_of<Op>();
        return slot < handlers_.size() ? static_cast<const Handler<Op>*>(handlers_[slot].get()) : nullptr;
    }

    shared::DomainError refusal(const std::string& operation) const;
    template <class T>
    AsyncResult<T> refused(std::string operation) const {
        co_return std::unexpected(refusal(operation));
    }

    std::vector<std::shared_ptr<void>> handlers_;  // by slot_of<Op>
    Refusal refuse_;
};

}  // namespace velkora::domain::storage
