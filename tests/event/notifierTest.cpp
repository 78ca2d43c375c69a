// The event queue, the descriptor wait, asynchronous handlers and exit handlers, as an embedder reaches them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>

#include "base/kobExitHandlers.h"
#include "base/kobPlatform.h"
#include "kob.h"

namespace {

// Shared by all the handlers below, so a test clears it before relying on what it holds.
std::string trail;

// An event that notes its letter when it runs, and that is handled unless its letter is upper case.
struct LetterEvent {
    // Has to come first: the queue knows only the Kob_Event, and RunLetter casts its address back
    // to the whole LetterEvent.
    Kob_Event header;
    char letter;
};

int RunLetter(Kob_Event* event, int) {
    char letter = reinterpret_cast<LetterEvent*>(event)->letter;
    trail += letter;
    // Zero tells the queue to keep the event, anything else that it is finished.
    return !isupper(letter);
}

// The queue frees an event once it is handled, so the memory must come from Kob_Alloc. The
// returned pointer is therefore good only until the event is served or deleted.
LetterEvent* Queue(char letter, int position) {
    auto* event = new (Kob_Alloc(sizeof(LetterEvent))) LetterEvent{{RunLetter, nullptr}, letter};
    Kob_QueueEvent(&event->header, position);
    return event;
}

// Serves queued events until none is handled.
std::string ServeAll() {
    trail.clear();
    while (Kob_ServiceEvent(KOB_ALL_EVENTS)) continue;
    return trail;
}

int IsLetter(Kob_Event* event, void* letter) {
    // The procedure is compared first, because the letter may be read only from an event that
    // really is a LetterEvent.
    return event->proc == RunLetter && reinterpret_cast<LetterEvent*>(event)->letter == *static_cast<char*>(letter);
}

void DropAllLetters() {
    Kob_DeleteEvents([](Kob_Event* event, void*) { return static_cast<int>(event->proc == RunLetter); }, nullptr);
}

class EventQueueTest : public testing::Test {
protected:
    // The queue outlives the test, and a letter left in it would turn up in the trail of the next
    // one.
    ~EventQueueTest() override { DropAllLetters(); }
};

TEST_F(EventQueueTest, PositionsDecideTheOrder) {
    Queue('t', KOB_QUEUE_TAIL);
    // Events put at the front keep their order among themselves: a, b and c line up before t, and
    // do not push each other back. Only KOB_QUEUE_HEAD goes before all of them, which gives h,
    // abc, tu.
    Queue('a', KOB_QUEUE_FRONT);
    Queue('b', KOB_QUEUE_FRONT);
    Queue('c', KOB_QUEUE_FRONT);
    Queue('u', KOB_QUEUE_TAIL);
    Queue('h', KOB_QUEUE_HEAD);
    LetterEvent* unqueued = Queue('x', 3);  // queues nothing, and the event stays the caller's
    EXPECT_EQ(ServeAll(), "habctu");
    Kob_Free(unqueued);
}

TEST_F(EventQueueTest, AnEventThatIsNotHandledStaysQueued) {
    Queue('K', KOB_QUEUE_TAIL);
    Queue('a', KOB_QUEUE_TAIL);
    // The first call offers K, which declines, and goes on to a, which is handled. The second call
    // offers K again and finds nothing else, so it returns 0 and the loop ends.
    EXPECT_EQ(ServeAll(), "KaK");
    EXPECT_EQ(ServeAll(), "K");
    char keep = 'K';
    Kob_DeleteEvents(IsLetter, &keep);
    EXPECT_EQ(ServeAll(), "");
}

TEST_F(EventQueueTest, AnEventMayDeleteItself) {
    // The event is removed from the queue while it is running and then also reports that it is
    // handled. The queue must not free it twice, and must still find the a behind it.
    auto selfDeleting = [](Kob_Event* event, int) {
        trail += 's';
        Kob_DeleteEvents([](Kob_Event* candidate, void* self) { return static_cast<int>(candidate == self); }, event);
        return 1;
    };
    auto* event = static_cast<Kob_Event*>(Kob_Alloc(sizeof(Kob_Event)));
    *event = {selfDeleting, nullptr};
    Kob_QueueEvent(event, KOB_QUEUE_TAIL);
    Queue('a', KOB_QUEUE_TAIL);
    EXPECT_EQ(ServeAll(), "sa");
}

TEST_F(EventQueueTest, AQueueOfAnotherThreadIsNotThere) {
    auto* event = new (Kob_Alloc(sizeof(LetterEvent))) LetterEvent{{RunLetter, nullptr}, 'z'};
    // One more than the current thread's id names some other thread, so the event must not end up
    // in this thread's queue.
    auto* other = reinterpret_cast<Kob_ThreadId>(reinterpret_cast<intptr_t>(Kob_GetCurrentThread()) + 1);
    Kob_ThreadQueueEvent(other, &event->header, KOB_QUEUE_TAIL);
    EXPECT_EQ(ServeAll(), "");
}

TEST_F(EventQueueTest, OneStepWithoutWaiting) {
    int ran = 0;
    Kob_DoWhenIdle([](void* count) { ++*static_cast<int*>(count); }, &ran);
    // An idle call runs once and is then forgotten, so the same request finds nothing the second
    // time.
    EXPECT_EQ(Kob_DoOneEvent(KOB_IDLE_EVENTS), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Kob_DoOneEvent(KOB_IDLE_EVENTS), 0);  // and never waits
    EXPECT_EQ(Kob_DoOneEvent(KOB_ALL_EVENTS | KOB_DONT_WAIT), 0);
}

TEST_F(EventQueueTest, HooksThatNameTheDispatchersLeaveTheDefaults) {
    // These are the public functions that themselves call the hooks. Taken literally, each would
    // call itself without end, so they must stand for the defaults.
    Kob_NotifierProcs hooks = {Kob_SetTimer,     Kob_WaitForEvent,     Kob_CreateFileHandler, Kob_DeleteFileHandler,
                               Kob_InitNotifier, Kob_FinalizeNotifier, Kob_AlertNotifier,     Kob_ServiceModeHook};
    Kob_SetNotifier(&hooks);
    // A time of zero only polls; a null pointer would wait without limit.
    Kob_Time none = {0, 0};
    EXPECT_EQ(Kob_WaitForEvent(&none), 0);

    // Static, because a lambda that serves as a plain function pointer cannot capture anything.
    static int waits;
    hooks.waitForEventProc = [](const Kob_Time*) { return ++waits, 0; };
    Kob_SetNotifier(&hooks);
    EXPECT_EQ(Kob_DoOneEvent(KOB_FILE_EVENTS | KOB_DONT_WAIT), 0);
    EXPECT_EQ(waits, 1);
    // Empty hooks bring back the defaults; otherwise the following tests would wait with the
    // counting procedure.
    Kob_NotifierProcs defaults = {};
    Kob_SetNotifier(&defaults);
}

class FileHandlerTest : public testing::Test {
protected:
    FileHandlerTest() { EXPECT_EQ(pipe(fds_), 0); }
    ~FileHandlerTest() override {
        // The handlers go before the descriptors are closed, so the notifier never watches a
        // number that is closed or already used for another file.
        Kob_DeleteFileHandler(fds_[0]);
        Kob_DeleteFileHandler(fds_[1]);
        close(fds_[0]);
        close(fds_[1]);
    }

    // Appends the mask as a number, so the string shows both how often the handler ran and for
    // what.
    static void Note(void* calls, int mask) { static_cast<std::string*>(calls)->append(std::to_string(mask)); }

    int fds_[2];
    std::string calls_;
};

TEST_F(FileHandlerTest, AReadyDescriptorQueuesOneEvent) {
    Kob_CreateFileHandler(fds_[0], KOB_READABLE, Note, &calls_);
    Kob_CreateFileHandler(fds_[1], KOB_WRITABLE, Note, &calls_);
    Kob_CreateFileHandler(fds_[1], KOB_READABLE, Note, &calls_);  // replaces the mask: a writing end is never readable
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
    Kob_Time none = {0, 0};
    EXPECT_EQ(KobpWaitForEvent(&none), 0);
    EXPECT_EQ(KobpWaitForEvent(&none), 0);  // still readable, with its event still queued
    while (Kob_ServiceEvent(KOB_FILE_EVENTS)) continue;
    // Two waits saw the same waiting byte, yet there was one call, with the mask for reading. The
    // writing end contributed nothing after its mask was replaced.
    EXPECT_EQ(calls_, "2");
}

TEST_F(FileHandlerTest, AnEventForADeletedHandlerIsDropped) {
    Kob_CreateFileHandler(fds_[0], KOB_READABLE, Note, &calls_);
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
    Kob_Time none = {0, 0};
    // Queues the event while the handler still exists, so that the deletion comes between the
    // queueing and the serving.
    KobpWaitForEvent(&none);
    Kob_DeleteFileHandler(fds_[0]);
    // The event counts as served and leaves the queue, but the handler is not called.
    EXPECT_EQ(Kob_ServiceEvent(KOB_FILE_EVENTS), 1);
    EXPECT_EQ(calls_, "");
    EXPECT_EQ(KobpWaitForEvent(nullptr), -1);  // nothing left that could end the wait
}

TEST_F(FileHandlerTest, WaitingForOneDescriptor) {
    // A timeout of 0 polls and 20 waits that many milliseconds; both answer 0 while the pipe is
    // empty.
    EXPECT_EQ(KobpWaitForFile(fds_[0], KOB_READABLE, 0), 0);
    EXPECT_EQ(KobpWaitForFile(fds_[0], KOB_READABLE, 20), 0);
    // -1 waits without limit, but an empty pipe can be written at once. Of the two conditions
    // asked for, only the one that holds is returned.
    EXPECT_EQ(KobpWaitForFile(fds_[1], KOB_WRITABLE | KOB_READABLE, -1), KOB_WRITABLE);
    ASSERT_EQ(write(fds_[1], "x", 1), 1);
    EXPECT_EQ(KobpWaitForFile(fds_[0], KOB_READABLE, 20), KOB_READABLE);
}

// Asynchronous handlers note their letter and pass on the code plus one.
int NoteAsync(void* letter, Kob_Interp*, int code) {
    trail += *static_cast<char*>(letter);
    return code + 1;
}

TEST(AsyncTest, ReadyHandlersRunInOrderAndPassTheCodeOn) {
    static char letters[] = "ab";
    Kob_Interp* interp = Kob_CreateInterp();
    Kob_AsyncHandler a = Kob_AsyncCreate(NoteAsync, &letters[0]);
    Kob_AsyncHandler b = Kob_AsyncCreate(NoteAsync, &letters[1]);
    trail.clear();
    // With nothing marked, the code comes back as it was.
    EXPECT_EQ(Kob_AsyncInvoke(nullptr, 7), 7);
    Kob_AsyncMark(b);
    EXPECT_EQ(Kob_AsyncMarkFromSignal(a), 1);
    // b was marked first, but the handlers run in the order of their creation: a turns 5 into 6,
    // and b turns 6 into 7.
    EXPECT_EQ(Kob_AsyncInvoke(interp, 5), 7);
    Kob_AsyncMark(a);
    // Without an interpreter the handlers start from code 0 and not from 5, so a single one gives
    // 1.
    EXPECT_EQ(Kob_AsyncInvoke(nullptr, 5), 1);
    EXPECT_EQ(trail, "aba");
    Kob_DeleteInterp(interp);
    Kob_AsyncDelete(a);
    Kob_AsyncDelete(b);
}

TEST(AsyncTest, AHandlerThatMarksItselfRunsAgain) {
    static Kob_AsyncHandler handler;
    static int runs;
    handler = Kob_AsyncCreate(
        [](void*, Kob_Interp*, int code) {
            // Marks itself during its first and second run. One call of Kob_AsyncInvoke goes on
            // until nothing is marked, so all three runs happen in it.
            if (++runs < 3) Kob_AsyncMark(handler);
            return code;
        },
        nullptr);
    Kob_AsyncMark(handler);
    Kob_AsyncInvoke(nullptr, KOB_OK);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(Kob_AsyncReady(), 0);
    Kob_AsyncDelete(handler);
}

void NoteExit(void* letter) { trail += *static_cast<char*>(letter); }

TEST(ExitHandlerTest, NewestFirstAndTheNewerOfTwinsGoes) {
    // Runs in a child process, so the handlers and the exit do not touch this one. The list is a,
    // b, a, c; deleting a removes the newer twin, and the null deletion matches none. The unnamed
    // handler is newest and runs first, adding another c, which runs next. That gives ccba, and
    // the thread handler, run afterwards, prints it.
    EXPECT_EXIT(
        {
            static char letters[] = "abc";
            trail.clear();
            Kob_CreateExitHandler(NoteExit, &letters[0]);
            Kob_CreateExitHandler(NoteExit, &letters[1]);
            Kob_CreateExitHandler(NoteExit, &letters[0]);
            Kob_CreateExitHandler(NoteExit, &letters[2]);
            Kob_DeleteExitHandler(NoteExit, &letters[0]);
            Kob_DeleteExitHandler(NoteExit, nullptr);
            Kob_CreateThreadExitHandler([](void*) { fprintf(stderr, "%s|thread", trail.c_str()); }, nullptr);
            Kob_CreateExitHandler([](void*) { Kob_CreateExitHandler(NoteExit, &letters[2]); }, nullptr);
            Kob_Exit(5);
        },
        testing::ExitedWithCode(5), "^ccba\\|thread$");
}

TEST(ExitHandlerTest, NothingStartsOnceTheProcessIsEnding) {
    // The process handlers run during Kob_Exit, when starting the subsystems again is a fatal
    // error.
    EXPECT_DEATH(
        {
            Kob_CreateExitHandler([](void*) { Kob_InitSubsystems(); }, nullptr);
            Kob_Exit(0);
        },
        "Kob_InitSubsystems called while exiting");
    // Thread handlers run after the process handlers, so one registered from here would come too
    // late to be run as usual. The process stops with a message and does not lose it silently.
    EXPECT_DEATH(
        {
            Kob_CreateThreadExitHandler([](void*) { Kob_CreateExitHandler([](void*) {}, nullptr); }, nullptr);
            Kob_Finalize();
        },
        "exit handlers were created during Kob_Finalize");
}

TEST(ExitHandlerTest, FullFinalisationRunsTheLateHandlersLast) {
    // Registered as thread, late, process, but run as process, thread, late: the kind of handler
    // decides, not the order of registration. The environment variable is set in the child process
    // only.
    EXPECT_EXIT(
        {
            setenv("KOB_FINALIZE_ON_EXIT", "1", 1);
            Kob_CreateThreadExitHandler([](void*) { fprintf(stderr, "thread|"); }, nullptr);
            KobCreateLateExitHandler([](void*) { fprintf(stderr, "late"); }, nullptr);
            Kob_CreateExitHandler([](void*) { fprintf(stderr, "process|"); }, nullptr);
            Kob_Exit(6);
        },
        testing::ExitedWithCode(6), "^process\\|thread\\|late$");
}

}  // namespace
