#include "channel/kobLayerBelow.h"

int SetOptionBelow(Channel* below, Kob_Interp* interp, const char* option, const char* value) {
    if (!IsLive(below) || !below->typePtr->setOptionProc) return Kob_BadChannelOption(interp, option, nullptr);
    return below->typePtr->setOptionProc(below->instanceData, interp, option, value);
}

int GetOptionBelow(Channel* below, Kob_Interp* interp, const char* option, Kob_DString* ds) {
    if (!IsLive(below) || !below->typePtr->getOptionProc) {
        return option ? Kob_BadChannelOption(interp, option, nullptr) : KOB_OK;
    }
    return below->typePtr->getOptionProc(below->instanceData, interp, option, ds);
}

void WatchBelow(Channel* below, int mask) {
    if (IsLive(below)) below->typePtr->watchProc(below->instanceData, mask);
}

Kob_Size DeliverBuffered(ChannelBuffer& buffered, std::span<char>& room) {
    auto moved = static_cast<Kob_Size>(buffered.view().copy(room.data(), room.size()));
    buffered.remove(moved);
    room = room.subspan(moved);
    return moved;
}
