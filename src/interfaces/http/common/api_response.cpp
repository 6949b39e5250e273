/*
 * Serialises JSON answers and produces a paged list's body piece by piece. prepare() must run
 * before size() or read(): it splits an empty envelope into head and tail, measures each row and
 * queues the head. read() then copies from the current piece and has next_piece() load another
 * when it is used up.
 */
#include "interfaces/http/common/api_response.hpp"

#include <algorithm>
#include <cstring>

namespace velkora::http {

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Response json_response(unsigned status, const Json& value) { return Response::json_text(status, dump_json(value)); }

void PagedListBody::prepare(std::uint64_t total, std::uint32_t page, std::uint32_t limit, std::uint32_t total_pages,
                            std::size_t rows, std::size_t row_bytes) {
    PaginatedResponse<Unit> envelope{{}, total, page, limit, total_pages};
    // `{"items":[],...}`: the items go between the brackets.
    auto text = dump_json(envelope.to_json());
    // The first bracket is the items array's, since Json keeps insertion order and to_json adds
    // items first.
    const auto open = text.find('[') + 1;
    head_ = text.substr(0, open);
    tail_ = text.substr(open);
    count_ = rows;
    // One comma between neighbours: 3 rows of 10 bytes add 2 here and 30 in the loop. write_item
    // has to give the same text again in read(), or the body would not match this size.
    size_ = head_.size() + tail_.size() + (rows > 0 ? rows - 1 : 0);
    std::string item;
    for (std::size_t i = 0; i < rows; ++i) {
        write_item(i, item);
        size_ += item.size();
    }
    // Strings held out of line and the piece being given come on top of the rows themselves.
    held_ = row_bytes + size_ / 8;
    piece_ = 0;
    pending_ = head_;
    pending_at_ = 0;
}

bool PagedListBody::next_piece() {
    ++piece_;
    pending_at_ = 0;
    if (piece_ <= count_) {
        write_item(piece_ - 1, pending_);
        if (piece_ > 1) pending_.insert(pending_.begin(), ',');
    } else if (piece_ == count_ + 1) {
        pending_ = tail_;
    } else {
        pending_ = {};
        return false;
    }
    return true;
}

std::size_t PagedListBody::read(char* out, std::size_t capacity) {
    std::size_t given = 0;
    while (given < capacity) {
        if (pending_at_ == pending_.size() && !next_piece()) break;
        const auto n = std::min(capacity - given, pending_.size() - pending_at_);
        std::memcpy(out + given, pending_.data() + pending_at_, n);
        pending_at_ += n;
        given += n;
    }
    return given;
}

}  // namespace velkora::http
