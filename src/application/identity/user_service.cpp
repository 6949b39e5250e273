#include "application/identity/user_service.hpp"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // g++ 12 false positive on coroutine frames

#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::app {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;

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

    auto by_name = co_await users_->get_user_by_username(username);
    if (!by_name) co_return shared::fail(std::move(by_name.error()));
    if (*by_name) co_return shared::fail(DomainError::conflict("Username already exists"));

    auto by_email = co_await users_->get_user_by_email(email);
    if (!by_email) co_return shared::fail(std::move(by_email.error()));
    if (*by_email) co_return shared::fail(DomainError::conflict("Email already exists"));

    domain::CreateUserDto dto{username, std::move(email), std::move(password), role};
    auto created = co_await users_->create_user(std::move(dto));
    if (!created) co_return shared::fail(std::move(created.error()));

    auto stored = co_await users_->get_user_by_username(std::move(username));
    if (!stored) co_return shared::fail(std::move(stored.error()));
    if (!*stored) co_return shared::fail(DomainError::validation("User created but could not be retrieved"));
    log::Logger("identity").with(log::Level::info, "New user registered",
                                 {{"user_id", (*stored)->id}, {"username", (*stored)->username}});
    co_return std::move(**stored);
}

AsyncResult<domain::UserPage> UserService::list_users(domain::GetUserDto query) {
    co_return co_await users_->list_users(std::move(query));
}

AsyncResult<std::optional<User>> UserService::get_user(std::string id) {
    co_return co_await users_->get_user_by_id(std::move(id));
}

AsyncResult<std::optional<User>> UserService::update_user(std::string id, domain::UpdateUserDto dto) {
    co_return co_await users_->update_user(std::move(id), std::move(dto));
}

AsyncResult<void> UserService::delete_user(std::string id) { co_return co_await users_->delete_user(std::move(id)); }

}  // namespace velkora::app
