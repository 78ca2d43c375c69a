#include "channel/kobChannelBuffer.h"

#include <algorithm>
#include <cstring>

ChannelBuffer::ChannelBuffer(Kob_Size length)
    : bytes_(static_cast<char*>(Kob_Alloc(static_cast<size_t>(length) + BUFFER_PADDING))), bufLength_(length) {}

bool ChannelBuffer::reserve(size_t count) {
    constexpr size_t kLongest = kMaxTextLength - BUFFER_PADDING;
    if (count <= static_cast<size_t>(room())) return true;
    size_t held = size();
    if (count > kLongest - held) return false;

    // Moving the content down is paid for by the bytes that were removed, growing by those still to come.
    if (held > static_cast<size_t>(nextRemoved_) || held + count > static_cast<size_t>(bufLength_)) {
        size_t length = std::min(2 * held + count, kLongest);
        if (length > static_cast<size_t>(bufLength_)) {
            void* grown = Kob_AttemptRealloc(bytes_, length + BUFFER_PADDING);
            if (!grown) return false;
            bytes_ = static_cast<char*>(grown);
            bufLength_ = static_cast<Kob_Size>(length);
        }
    }
    if (nextRemoved_ > 0) memmove(bytes_, bytes_ + nextRemoved_, held);
    nextAdded_ -= std::exchange(nextRemoved_, 0);
    return true;
}

bool ChannelBuffer::append(std::string_view bytes) {
    if (!reserve(bytes.size())) return false;
    add(static_cast<Kob_Size>(bytes.copy(insertPoint(), bytes.size())));
    return true;
}

std::list<ChannelBuffer>::iterator BufferQueue::NewPlace(std::list<ChannelBuffer>::iterator before) {
    if (spare_.empty()) return buffers_.emplace(before);
    buffers_.splice(before, spare_, spare_.begin());
    return std::prev(before);
}

void BufferQueue::pushBack(ChannelBuffer buffer) {
    byteCount_ += buffer.size();
    *NewPlace(buffers_.end()) = std::move(buffer);
}

void BufferQueue::pushFront(ChannelBuffer buffer) {
    byteCount_ += buffer.size();
    *NewPlace(buffers_.begin()) = std::move(buffer);
}

ChannelBuffer BufferQueue::popFront() {
    ChannelBuffer buffer = std::move(buffers_.front());
    byteCount_ -= buffer.size();
    if (spare_.empty()) {
        spare_.splice(spare_.end(), buffers_, buffers_.begin());
    } else {
        buffers_.pop_front();
    }
    return buffer;
}
