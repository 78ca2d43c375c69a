// The line is read into commands, each with its words and redirections, then the commands are started together,
// joined by pipes, and waited for.
#include "dos/runtime/dosCommandLine.h"

#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "base/kobFormat.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosEnvironment.h"
#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosProcess.h"
#include "values/kobPosixError.h"

namespace {

// Turns one command line into running programs. Tokenize splits the line into words and operators,
// Parse groups them into commands, and Run starts these from left to right, each reading from the
// pipe of the one before, and then waits for them all. A line that cannot be read is reported
// before anything is started. Descriptors are owned by scope, because a pipe's end left open here
// would keep its reader or writer waiting.
enum class TokenKind { Word, Input, Output, Append, Bar };

struct Token {
    TokenKind kind;
    // For an operator this is its own symbol, which the messages quote.
    std::string text;
};

constexpr bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
constexpr bool IsOperator(char ch) { return ch == '<' || ch == '>' || ch == '|'; }

// A word ends at a blank or an operator outside quotes. A quote that is never closed would take in the redirections
// that `exec` adds to the line, so it makes the line unreadable.
std::optional<std::string> ReadWord(std::string_view line, size_t& at) {
    std::string word;
    bool quoted = false;
    for (; at < line.size(); at++) {
        char ch = line[at];
        if (!quoted && (IsBlank(ch) || IsOperator(ch))) break;
        // A backslash is special only before a double quote, inside quotes or out, so c:\dir keeps
        // its own. The line "a b"c gives the single word a bc, while "c:\dir\" is unreadable: its
        // last quote is taken as a plain character and the first is never closed.
        if (ch == '\\' && line.substr(at + 1).starts_with('"')) {
            word += line[++at];
        } else if (ch == '"') {
            quoted = !quoted;
        } else {
            word += ch;
        }
    }
    if (quoted) return std::nullopt;
    return word;
}

std::optional<std::vector<Token>> Tokenize(std::string_view line, std::string& problem) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < line.size()) {
        char ch = line[at];
        if (IsBlank(ch)) {
            at++;
        } else if (ch == '|' || ch == '<') {
            tokens.push_back({ch == '|' ? TokenKind::Bar : TokenKind::Input, std::string(1, ch)});
            at++;
        } else if (ch == '>') {
            // The longer operator is tried first; >>> therefore reads as >> followed by >.
            bool appends = line.substr(at).starts_with(">>");
            tokens.push_back({appends ? TokenKind::Append : TokenKind::Output, appends ? ">>" : ">"});
            at += appends ? 2 : 1;
        } else if (auto word = ReadWord(line, at)) {
            tokens.push_back({TokenKind::Word, std::move(*word)});
        } else {
            problem = "a quote that is not closed";
            return std::nullopt;
        }
    }
    return tokens;
}

struct Redirection {
    std::optional<std::string> name;
    int flags = 0;
};

struct Command {
    std::vector<std::string> words;
    Redirection input, output;
};

int OpenFlagsOf(TokenKind kind) {
    switch (kind) {
        case TokenKind::Input: return KOB_O_RDONLY;
        case TokenKind::Output: return KOB_O_WRONLY | KOB_O_CREAT | KOB_O_TRUNC;
        // Only the three redirections are ever passed in, so this is the appending one.
        default: return KOB_O_WRONLY | KOB_O_CREAT | KOB_O_APPEND;
    }
}

// Null, with the problem, for a line that does not make sense; none for an empty one.
std::optional<std::vector<Command>> Parse(const std::vector<Token>& tokens, std::string& problem) {
    std::vector<Command> commands(1);
    const Token* pending = nullptr;  // a redirection that waits for its name
    for (const Token& token : tokens) {
        // Fetched again for each token, since adding a command may move the earlier ones.
        Command& command = commands.back();
        // Leaves the redirection pending, so that the check after the loop reports it.
        if (pending && token.kind != TokenKind::Word) break;
        if (pending) {
            (pending->kind == TokenKind::Input ? command.input : command.output) = {token.text,
                                                                                    OpenFlagsOf(pending->kind)};
            // A later redirection of the same kind replaces the earlier one: with > a > b only b
            // is opened, and a is not created.
            pending = nullptr;
        } else if (token.kind == TokenKind::Word) {
            command.words.push_back(token.text);
        } else if (token.kind != TokenKind::Bar) {
            pending = &token;
        } else if (command.words.empty()) {
            problem = "a | with no program before it";
            return std::nullopt;
        } else {
            commands.emplace_back();
        }
    }
    // Must come before the test for an empty line, or a lone < would pass for one.
    if (pending) {
        problem = "no file named after " + pending->text;
        return std::nullopt;
    }
    if (commands.back().words.empty() && commands.size() > 1) {
        problem = "a | with no program after it";
        return std::nullopt;
    }
    // From here on every command has at least one word, as Start requires. A line with just a
    // redirection, such as > out, also ends up here and does nothing.
    if (commands.back().words.empty()) commands.clear();
    return commands;
}

void Complain(std::string message) {
    message += '\n';
    // The result is dropped, as there is nowhere left to report a failure.
    [[maybe_unused]] ssize_t written = write(kDosStderr, message.data(), message.size());
}

// A descriptor of the interpreter's own, closed at the end of its scope; -1 for none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so the descriptor is closed only once.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        // The old descriptor goes to the other object, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) DosClose(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// False, after a complaint, when the file cannot be opened.
bool OpenRedirection(const Redirection& redirection, Descriptor& file) {
    if (!redirection.name) return true;
    int fd = DosOpen(DosWithSlashes(*redirection.name).c_str(), redirection.flags);
    if (fd < 0) {
        Complain(StrFormat("cannot open \"%s\": %s", redirection.name->c_str(), Kob_ErrnoMsg(Kob_GetErrno())));
        return false;
    }
    // Keeps the programs from inheriting this number; the copy that dup2 makes on the standard
    // descriptor stays open in them.
    DosSetCloseOnExec(fd);
    // Output may already hold the pipe's writing end. The redirection then wins: that end is
    // closed, and the next program finds its input at an end.
    file = Descriptor(fd);
    return true;
}

// Every signal is at its default in the child, and none is blocked.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        // Without these flags the two sets are ignored. A signal ignored here would otherwise stay
        // ignored in the program, since exec does not reset that.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

class StandardFiles {
public:
    StandardFiles() { posix_spawn_file_actions_init(&actions_); }
    StandardFiles(const StandardFiles&) = delete;
    ~StandardFiles() { posix_spawn_file_actions_destroy(&actions_); }

    void connect(const Descriptor& file, int target) {
        // Only the number is recorded, so the file must stay open until the program has been
        // started. With no file, the program keeps the interpreter's own descriptor.
        if (file) posix_spawn_file_actions_adddup2(&actions_, file.get(), target);
    }

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The pid, or -1 after a complaint.
pid_t Start(const std::vector<std::string>& words, const StandardFiles& files) {
    static const SpawnAttributes attributes;
    std::string program = HostName(DosWithSlashes(words[0]).c_str());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv[0] = program.data();
    argv.push_back(nullptr);

    pid_t pid;
    // A name without a slash is searched for along PATH; any other is taken as the path itself.
    auto spawn = program.find('/') == std::string::npos ? posix_spawnp : posix_spawn;
    // The error comes back as the result, not in errno, and is the host's number.
    if (int error = spawn(&pid, program.c_str(), files.get(), attributes.get(), argv.data(), DosEnvironment())) {
        Complain(StrFormat("couldn't execute \"%s\": %s", words[0].c_str(), Kob_ErrnoMsg(DosErrorFromHost(error))));
        return -1;
    }
    return pid;
}

// The exit status of the last one.
int WaitForAll(const std::vector<pid_t>& pids) {
    int status = 0;
    // Each program overwrites the status, so the last one's remains; with no programs it is 0. The
    // inner loop repeats a wait that a signal interrupted.
    for (pid_t pid : pids) {
        while (DosWaitPid(pid, &status, false) == -1 && Kob_GetErrno() == KOB_EINTR) {
        }
    }
    return status;
}

// The status of the last command, 1 when it did not start, or -1 when no pipe could be made.
int Run(const std::vector<Command>& commands) {
    std::vector<pid_t> pids;
    Descriptor previous;  // the reading end of the pipe from the command before
    for (size_t i = 0; i < commands.size(); i++) {
        // These close at the end of each round, once the program has its copies. If the writing
        // end stayed open here, the next program would never see the end of its input.
        Descriptor input, output, next;
        if (i + 1 < commands.size()) {
            int ends[2];
            if (DosPipe(ends) != 0) {
                SavedErrno error;
                WaitForAll(pids);
                return -1;
            }
            next = Descriptor(ends[0]);
            output = Descriptor(ends[1]);
        }
        StandardFiles files;
        if (!OpenRedirection(commands[i].input, input) || !OpenRedirection(commands[i].output, output)) break;
        files.connect(input ? input : previous, kDosStdin);
        files.connect(output, kDosStdout);
        pid_t pid = Start(commands[i].words, files);
        if (pid < 0) break;
        pids.push_back(pid);
        // The swap hands the old reading end to next, which closes it as the round ends.
        previous = std::move(next);
    }
    // Closed before waiting: after an early break, the program that writes to this pipe would
    // otherwise block once it is full.
    previous = Descriptor();
    int status = WaitForAll(pids);
    // A break leaves fewer pids than commands, which gives 1 even if the programs that did start
    // succeeded.
    return pids.size() == commands.size() ? status : 1;
}

}  // namespace

int DosRunCommandLine(const char* line) {
    std::string problem;
    auto tokens = Tokenize(line, problem);
    auto commands = tokens ? Parse(*tokens, problem) : std::nullopt;
    if (!commands) {
        Complain("syntax error: " + problem);
        return 1;
    }
    return Run(*commands);
}
