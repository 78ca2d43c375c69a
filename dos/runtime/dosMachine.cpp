// The machine, as this host offers it.

#include "dos/runtime/dosMachine.h"

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>

#include "base/kobCommon.h"
#include "base/kobSmallVector.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Answers for the clock, the processor, the stack and waiting on descriptors through POSIX and
// Linux calls. DosSelect turns each watch into a poll request at the same index, waits, and turns
// the answers back into masks. One table of bits serves both directions.
struct PollBit {
    int event;
    short requested;
    short reported;
};

// Poll reports these unasked. They count as readable and writable, since a read or write would
// then return at once instead of blocking.
constexpr short kBroken = POLLERR | POLLHUP | POLLNVAL;
constexpr PollBit kPollBits[] = {
    {KOB_READABLE, POLLIN, POLLIN | kBroken},
    {KOB_WRITABLE, POLLOUT, POLLOUT | kBroken},
    {KOB_EXCEPTION, POLLPRI, POLLPRI},
};

pollfd RequestFor(const DosWatch& watch) {
    // Poll skips a negative descriptor, so an empty watch keeps its place and the indices still
    // match.
    pollfd request = {.fd = watch.wanted ? watch.descriptor : -1};
    for (const PollBit& bit : kPollBits) {
        if (watch.wanted & bit.event) request.events = static_cast<short>(request.events | bit.requested);
    }
    return request;
}

int ReadyMask(const pollfd& answer) {
    int mask = 0;
    for (const PollBit& bit : kPollBits) {
        // The test of the request keeps a hang-up on a read-only watch from also reporting it
        // writable.
        if ((answer.events & bit.requested) && (answer.revents & bit.reported)) mask |= bit.event;
    }
    return mask;
}

// ppoll rejects nanoseconds outside 0 to 999999999, so 2 s and 1500000 us becomes 2 s and
// 999999000 ns. A negative number of seconds means no wait.
timespec ClampedInterval(Kob_Time interval) {
    if (interval.sec < 0) return {};
    int nanoseconds = std::clamp(interval.usec, 0, 999999) * 1000;
    return {static_cast<time_t>(std::min<int64_t>(interval.sec, INT32_MAX)), nanoseconds};
}

}  // namespace

Kob_Time DosTimeOfDay() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return {now.tv_sec, static_cast<int32_t>(now.tv_nsec / 1000)};
}

bool DosCpuId([[maybe_unused]] uint32_t leaf, [[maybe_unused]] uint32_t registers[4]) {
#if defined(__i386__) || defined(__x86_64__)
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
    return true;
#else
    return false;
#endif
}

uintptr_t DosStackLimit() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* lowest = nullptr;
        size_t size;
        pthread_attr_getstack(&attributes, &lowest, &size);
        pthread_attr_destroy(&attributes);
        return reinterpret_cast<uintptr_t>(lowest);
    }
    // Without /proc only the size is known, and arguments and environment may have taken a quarter of it.
    rlimit limit = {};
    getrlimit(RLIMIT_STACK, &limit);
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The smaller value keeps an unlimited stack from wrapping below zero. A limit of 8 MiB puts
    // the result 6 MiB below this frame.
    return here - static_cast<uintptr_t>(std::min<rlim_t>(limit.rlim_cur, here) / 4 * 3);
}

void DosSelect(std::span<DosWatch> watches, const Kob_Time* limit) {
    if (watches.empty() && limit && limit->sec == 0 && limit->usec == 0) return;
    SmallVector<pollfd, 64> requests;
    for (const DosWatch& watch : watches) requests.push_back(RequestFor(watch));
    timespec interval = limit ? ClampedInterval(*limit) : timespec{};

    // The host reports a hang-up to those who only watch for exceptions too: they are left out, and the wait goes on.
    for (bool again = true; again;) {
        // A timeout gives 0 and a signal -1, and both end the loop.
        again = ppoll(requests.data(), watches.size(), limit ? &interval : nullptr, nullptr) > 0;
        for (Kob_Size i = 0; i < requests.size(); i++) {
            int ready = watches[static_cast<size_t>(i)].ready = ReadyMask(requests[i]);
            if (ready) again = false;
            // Without this, an unwanted hang-up would end the next wait immediately, and the loop
            // would spin.
            if (requests[i].revents) requests[i].fd = -1;
        }
    }
}
