// The bytes that a channel holds between a script and its driver.
#pragma once

#include <list>

#include "base/kobCommon.h"

// Room behind the end of every buffer, so that a conversion can always finish the character that fills it.
inline constexpr Kob_Size BUFFER_PADDING = 16;

// Bytes are added at one end and removed at the other. A default buffer has no room, and takes no memory.
class ChannelBuffer {
public:
    ChannelBuffer() = default;
    explicit ChannelBuffer(Kob_Size length);
    ChannelBuffer(ChannelBuffer&& other) noexcept { Swap(other); }
    ChannelBuffer& operator=(ChannelBuffer other) noexcept {
        Swap(other);
        return *this;
    }
    ~ChannelBuffer() {
        if (bytes_) Kob_Free(bytes_);
    }

    std::string_view view() const { return {bytes_ + nextRemoved_, static_cast<size_t>(size())}; }
    Kob_Size size() const { return nextAdded_ - nextRemoved_; }
    bool empty() const { return nextAdded_ == nextRemoved_; }
    Kob_Size capacity() const { return bufLength_; }
    Kob_Size room() const { return bufLength_ - nextAdded_; }

    // The caller fills the room from the insert point on, and then adds what it has written.
    char* insertPoint() { return bytes_ + nextAdded_; }
    void add(Kob_Size count) { nextAdded_ += count; }

    // A buffer that is emptied has all its room again.
    void remove(Kob_Size count) {
        nextRemoved_ += count;
        if (empty()) clear();
    }
    void clear() { nextRemoved_ = nextAdded_ = 0; }

    // These grow the buffer as needed, in amortised constant time for each byte. False when memory is short.
    [[nodiscard]] bool reserve(size_t count);
    [[nodiscard]] bool append(std::string_view bytes);

private:
    void Swap(ChannelBuffer& other) {
        std::swap(bytes_, other.bytes_);
        std::swap(nextRemoved_, other.nextRemoved_);
        std::swap(nextAdded_, other.nextAdded_);
        std::swap(bufLength_, other.bufLength_);
    }

    char* bytes_ = nullptr;
    Kob_Size nextRemoved_ = 0;
    Kob_Size nextAdded_ = 0;
    Kob_Size bufLength_ = 0;
};

// Buffers that wait for the driver, oldest first. A channel that flushes often queues one buffer at a time, so the
// place that the last one left is kept for the next.
class BufferQueue {
public:
    bool empty() const { return buffers_.empty(); }
    int64_t byteCount() const { return byteCount_; }

    void pushBack(ChannelBuffer buffer);
    void pushFront(ChannelBuffer buffer);
    ChannelBuffer popFront();

private:
    std::list<ChannelBuffer>::iterator NewPlace(std::list<ChannelBuffer>::iterator before);

    std::list<ChannelBuffer> buffers_;
    std::list<ChannelBuffer> spare_;  // at most one place, which holds an empty buffer
    int64_t byteCount_ = 0;
};
