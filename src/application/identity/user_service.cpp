/*
 * Registers, changes and deletes accounts while keeping one active administrator in place.
 * Registration checks its rules, looks for a taken name or email, hashes on the blocking pool,
 * inserts the row and reads it back. Deletions, and changes that touch the role or the active
 * flag, take the gate, ask would_remove_last_admin and write before they let the gate go. Each
 * UserService has its own gate, so it orders only the calls made through the same instance.
 */
#include "application/identity/user_service.hpp"

#include "domain/storage/users.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace velkora::app {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;

namespace users = domain::storage::users;

namespace {

std::string new_user_id() {
    // One generator for each thread, because a random_generator must not be used by several
    // threads at once without a lock.
    thread_local boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

}  // namespace

// Counts the bytes whose top two bits are not 10. For the two bytes C3 A9 of "é", C3 & C0 is C0
// and counts, A9 & C0 is 80 and does not, so the result is 1.
std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

std::optional<std::string> registration_rule_broken(std::string_view username, std::string_view email,
                                                    std::string_view password) {
    const auto name_length = code_point_count(username);
    if (name_length < 3 || name_length > 50) return "Username must be 3-50 characters";
    if (code_point_count(password) < 8) return "Password must be at least 8 characters";
    if (email.find('@') == std::string_view::npos) return "Invalid email address";
    return std::nullopt;
}

AsyncResult<User> UserService::register_user(std::string username, std::string email, std::string password,
                                             std::optional<domain::UserRole> role) {
    if (auto broken = registration_rule_broken(username, email, password))
        co_return shared::fail(DomainError::validation(std::move(*broken)));

    // A failed lookup and a found account are separate cases: the first returns the store's error,
    // the second a conflict, and an empty optional means the name is free.
    auto by_name = co_await store_->run<users::Find>(users::By::username, username);
    if (!by_name) co_return shared::fail(std::move(by_name.error()));
    if (*by_name) co_return shared::fail(DomainError::conflict("Username already exists"));

    auto by_email = co_await store_->run<users::Find>(users::By::email, email);
    if (!by_email) co_return shared::fail(std::move(by_email.error()));
    if (*by_email) co_return shared::fail(DomainError::conflict("Email already exists"));

    const auto now = shared::utc_now();
    // bcrypt is slow on purpose: it runs on the blocking pool, never on a runtime thread nor
    // inside the writer's job.
    auto hash_job = [this, &password] { return hashing_.hash(password); };
    // The job refers to the password instead of copying it. That holds because both live in this
    // coroutine's frame, which stays in place until the await is over.
    auto hashed = co_await shared::run_blocking(*blocking_, hash_job);
    if (!hashed)
        co_return shared::fail(DomainError::validation(fmt::format("Failed to hash password: {}", hashed.error())));
    // The username is copied, not moved, because the read after the insert still needs it.
    User user{.id = new_user_id(),
              .username = username,
              .email = std::move(email),
              .password_hash = std::move(*hashed),
              .role = role.value_or(domain::UserRole::Viewer),
              .is_active = true,
              .created_at = now,
              .updated_at = now};
    auto created = co_await store_->run<users::Insert>(std::move(user));
    if (!created) co_return shared::fail(std::move(created.error()));

    auto stored = co_await store_->run<users::Find>(users::By::username, std::move(username));
    if (!stored) co_return shared::fail(std::move(stored.error()));
    // The insert has succeeded by now, so unlike the earlier refusals this one leaves an account
    // behind.
    if (!*stored) co_return shared::fail(DomainError::validation("User created but could not be retrieved"));
    log::Logger("identity").with(log::Level::info, "New user registered",
                                 {{"user_id", (*stored)->id}, {"username", (*stored)->username}});
    co_return std::move(**stored);
}

// An asynchronous mutex: one token in a channel; holding the token is holding the gate.
struct UserService::AdminGate {
    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    // Guards only the creation of the channel; waiting for the token happens after it is unlocked.
    std::mutex mutex;
    std::unique_ptr<Channel> tokens;  // made on first use, on the first caller's executor

    boost::asio::awaitable<void> acquire() {
        Channel* channel;
        {
            std::lock_guard lock(mutex);
            if (!tokens) {
                tokens = std::make_unique<Channel>(co_await boost::asio::this_coro::executor, 1);
                // Puts in the single token, without which the first caller would wait forever.
                tokens->try_send(boost::system::error_code{});
            }
            // The pointer stays valid outside the lock, since tokens is not replaced once it is
            // made.
            channel = tokens.get();
        }
        boost::system::error_code ec;
        co_await channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    // The holder took the only token, so the buffer of one has room for it. try_send does not
    // wait, which lets a destructor call this.
    void release() { tokens->try_send(boost::system::error_code{}); }
};

namespace {

// Returns the token on every way out of a scope. It does not take it: a constructor cannot
// co_await, so the caller must have awaited acquire() first. A copy would return the token twice,
// hence none is allowed.
class GateHold {
public:
    explicit GateHold(UserService::AdminGate* gate) : gate_(gate) {}
    ~GateHold() { gate_->release(); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    UserService::AdminGate* gate_;
};

}  // namespace

UserService::UserService(std::shared_ptr<const domain::storage::Store> store, PasswordHashing hashing,
                         std::shared_ptr<shared::BlockingPool> blocking)
    : store_(std::move(store)), hashing_(std::move(hashing)), blocking_(std::move(blocking)),
      admin_gate_(std::make_unique<AdminGate>()) {}

// Defined here, where AdminGate is a complete type, as the unique_ptr needs in order to delete it.
UserService::~UserService() = default;

// A null change stands for deletion. An unknown id gives false, which leaves the answer for it to
// the write that follows. The result holds only while the caller keeps the gate.
AsyncResult<bool> UserService::would_remove_last_admin(const std::string& id, const domain::UpdateUserDto* change) {
    auto target = co_await store_->run<users::Find>(users::By::id, id);
    if (!target) co_return shared::fail(std::move(target.error()));
    if (!*target) co_return false;
    const User& user = **target;
    if (user.role != domain::UserRole::Admin || !user.is_active) co_return false;
    if (change) {
        const bool demoted = change->role && *change->role != domain::UserRole::Admin;
        const bool disabled = change->is_active && !*change->is_active;
        // A change that keeps the role at Admin and does not switch the account off takes nobody
        // away.
        if (!demoted && !disabled) co_return false;
    }
    // Is there another active administrator?
    for (std::uint32_t page = 1;; ++page) {
        domain::GetUserDto query{.search = std::nullopt, .role = domain::UserRole::Admin, .page = page,
                                 .page_size = 100, .sort_by = std::nullopt};
        auto admins = co_await store_->run<users::List>(std::move(query));
        if (!admins) co_return shared::fail(std::move(admins.error()));
        for (const auto& other : admins->items)
            if (other.id != user.id && other.is_active && other.role == domain::UserRole::Admin) co_return false;
        // Reached when this page held no other active administrator. If total_pages is 2, page 1
        // goes on to page 2, and page 2 answers true. An empty page ends the loop too, whatever
        // total_pages says.
        if (admins->items.empty() || page >= admins->total_pages) co_return true;
    }
}

AsyncResult<std::optional<User>> UserService::update_user(std::string id, domain::UpdateUserDto dto) {
    // Without a role or an active flag the change cannot remove an administrator, so it does not
    // wait for the gate.
    if (!dto.role && !dto.is_active) co_return co_await store_->run<users::Update>(std::move(id), std::move(dto));
    co_await admin_gate_->acquire();
    // Lives until the coroutine ends, so the token goes back only after the awaited write is done.
    GateHold hold(admin_gate_.get());
    auto last = co_await would_remove_last_admin(id, &dto);
    if (!last) co_return shared::fail(std::move(last.error()));
    if (*last) co_return shared::fail(DomainError::refusal(DomainError::Kind::Conflict, std::string(kLastAdminText)));
    co_return co_await store_->run<users::Update>(std::move(id), std::move(dto));
}

// Takes the gate for each id, since whether it belongs to an administrator is known only after the
// lookup inside.
AsyncResult<void> UserService::delete_user(std::string id) {
    co_await admin_gate_->acquire();
    GateHold hold(admin_gate_.get());
    auto last = co_await would_remove_last_admin(id, nullptr);
    if (!last) co_return shared::fail(std::move(last.error()));
    if (*last) co_return shared::fail(DomainError::refusal(DomainError::Kind::Conflict, std::string(kLastAdminText)));
    co_return co_await store_->run<users::Delete>(std::move(id));
}

}  // namespace velkora::app
