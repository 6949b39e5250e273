/*
 * Matches a JSON object or array to a record's declared fields, one slot each in declaration
 * order. open() settles the shape once, so the header's field readers look slots up by name
 * whichever form came in, and in_slot() puts the matching path on their errors. Slots point into
 * the JSON value and view the field names, so both must outlive the record.
 */
#include "interfaces/http/common/body_record.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace velkora::http {

namespace json = shared::json;

std::expected<BodyRecord, json::Error> BodyRecord::open(const json::Value& value, std::string_view record_name,
                                                        std::span<const std::string_view> fields) {
    BodyRecord record;
    record.position_ = value.position();
    if (value.is_object()) {
        for (std::size_t i = 0; const auto name : fields) record.slots_.push_back({name, i++, value.find(name)});
        return record;
    }
    if (value.is_array()) {
        const auto& elements = value.as_array();
        if (elements.size() != fields.size())
            return std::unexpected(json::Error{
                fmt::format("invalid length {}, expected struct {} with {} elements", elements.size(), record_name,
                            fields.size()),
                value.position(),
                {}});
        record.from_array_ = true;
        for (std::size_t i = 0; const auto name : fields) {
            record.slots_.push_back({name, i, &elements[i]});
            ++i;
        }
        return record;
    }
    return std::unexpected(json::kStrictReader.invalid_type(value, fmt::format("struct {}", record_name)));
}

const BodyRecord::Slot& BodyRecord::find(std::string_view name) const {
    for (const auto& slot : slots_)
        if (slot.name == name) return slot;
    // Reached by a name that was not passed to open(), a mistake in the calling code and not in
    // the request.
    throw std::logic_error(fmt::format("field `{}` is not declared in this record", name));
}

json::Error& BodyRecord::in_slot(json::Error& error, const Slot& slot) const {
    return from_array_ ? error.in_element(slot.index) : error.in_field(slot.name);
}

}  // namespace velkora::http
