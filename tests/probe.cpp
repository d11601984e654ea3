// A stand-in for the program that reports what a way of starting it gave:
// each standard stream's kind, its limits and signal dispositions, its
// arguments and environment, and what it read and wrote. tests/harness.py's
// ways are proven on it (tests/test_harness.py); it is a test tool, so it
// asks the system directly, where the program keeps to the standard library.
//
// The report goes to the file that PROBE_REPORT names, a line at a time,
// each written whole, so that a probe killed part-way leaves the lines
// before. PROBE_ACTIONS tells what to do after reporting what it was given,
// in order, separated by spaces:
//
//   read           read standard input to its end, or to a failed read
//   read:N         one read of at most N bytes
//   echo           as read, writing each piece read to standard output
//   write:S:N:K    write N bytes to stream S (1 or 2) in K writes; the
//                  bytes are 'o' on standard output and 'e' on standard
//                  error, and the first failed write ends the action
//   address-space:M
//                  measure the largest mapping of at most M mebibytes
//                  that the system still grants
//   hang           start a copy of itself that sleeps, report "hanging",
//                  then sleep: both wait to be killed
//   sleep          sleep until killed
//
// A line of the report is words separated by spaces; bytes that are not
// printable ASCII, a space or a backslash are written \xHH.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
// Toolhelp after windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t shownBytes = 4096;
constexpr std::size_t pieceBytes = 65536;
constexpr std::size_t mebibyte = std::size_t{1} << 20U;

// Lower case, as the tests read them (texts.unquoted).
constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

std::string escaped(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value > 0x20 && value < 0x7f && byte != '\\') {
            text += byte;
        } else {
            text += "\\x";
            text += hexDigits.at(value >> 4U);
            text += hexDigits.at(value & 0xfU);
        }
    }
    return text;
}

// FNV-1a, 64 bits: enough to tell a large input from another.
class Digest {
  public:
    void add(const char* bytes, std::size_t count)
    {
        constexpr std::uint64_t prime = 0x100000001b3U;
        for (std::size_t at = 0; at < count; ++at) {
            value ^= static_cast<unsigned char>(bytes[at]);
            value *= prime;
        }
    }
    [[nodiscard]] std::string hex() const
    {
        std::string text(16, '0');
        std::uint64_t rest = value;
        for (auto at = text.rbegin(); at != text.rend(); ++at) {
            *at = hexDigits.at(rest & 0xfU);
            rest >>= 4U;
        }
        return text;
    }

  private:
    std::uint64_t value = 0xcbf29ce484222325U;
};

std::string errorName(int error)
{
    switch (error) {
    case EAGAIN:
        return "EAGAIN";
    case EPIPE:
        return "EPIPE";
    case ENOSPC:
        return "ENOSPC";
    case EFBIG:
        return "EFBIG";
    case EBADF:
        return "EBADF";
    case EISDIR:
        return "EISDIR";
    case EINVAL:
        return "EINVAL";
    case EIO:
        return "EIO";
    case EINTR:
        return "EINTR";
    default:
        return "errno-" + std::to_string(error);
    }
}

#ifdef _WIN32

using Count = int;
// A handle of the system's, apart from the C runtime's descriptors, which
// the streams under test may leave free.
using ReportFile = HANDLE;

ReportFile openReport(const char* path)
{
    return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeReport(ReportFile file, const std::string& text)
{
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

Count readSome(int stream, char* into, std::size_t most)
{
    return _read(stream, into, static_cast<unsigned>(most));
}

Count writeSome(int stream, const char* bytes, std::size_t count)
{
    return _write(stream, bytes, static_cast<unsigned>(count));
}

std::string streamKind(int stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return "closed";
    switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
        return "pipe";
    case FILE_TYPE_CHAR: {
        DWORD mode = 0;
        return GetConsoleMode(handle, &mode) != 0 ? "terminal" : "character-device";
    }
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(handle, &information) != 0 &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return "directory";
        LARGE_INTEGER offset{};
        SetFilePointerEx(handle, LARGE_INTEGER{}, &offset, FILE_CURRENT);
        return "file offset=" + std::to_string(offset.QuadPart);
    }
    default:
        return "other";
    }
}

std::vector<std::string> platformLines()
{
    // One snapshot of the processes: the probe's parent, and each one's name.
    DWORD parent = 0;
    std::map<DWORD, std::string> names;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more != 0; more = Process32Next(snapshot, &entry)) {
        names[entry.th32ProcessID] = entry.szExeFile;
        if (entry.th32ProcessID == GetCurrentProcessId())
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    std::vector<std::string> lines;
    const auto found = names.find(parent);
    if (found != names.end())
        lines.push_back("parent " + escaped(found->second));
    return lines;
}

bool mappable(std::size_t size)
{
    void* const place = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (place == nullptr)
        return false;
    VirtualFree(place, 0, MEM_RELEASE);
    return true;
}

[[noreturn]] void sleepForever()
{
    for (;;)
        Sleep(INFINITE);
}

void startSleepingCopy()
{
    std::array<char, MAX_PATH> path{};
    GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
    _putenv("PROBE_ACTIONS=sleep");
    _spawnl(_P_NOWAIT, path.data(), path.data(), nullptr);
}

char** environment()
{
    return _environ;
}

void prepareStreams()
{
    // The bytes as they come, without text mode's line ends and Ctrl-Z.
    for (const int stream : {0, 1, 2})
        _setmode(stream, _O_BINARY);
}

#else

using Count = ssize_t;
using ReportFile = int;

ReportFile openReport(const char* path)
{
    // Above the standard streams, whichever of them the way left closed.
    const int opened = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const int above = fcntl(opened, F_DUPFD_CLOEXEC, 3);
    close(opened);
    return above;
}

void writeReport(ReportFile file, const std::string& text)
{
    write(file, text.data(), text.size());
}

Count readSome(int stream, char* into, std::size_t most)
{
    return read(stream, into, most);
}

Count writeSome(int stream, const char* bytes, std::size_t count)
{
    return write(stream, bytes, count);
}

std::string terminalKind(int stream)
{
    // Only the controlling terminal names its foreground process group.
    const pid_t foreground = tcgetpgrp(stream);
    if (foreground < 0)
        return "terminal controlling=no";
    return std::string("terminal controlling=yes foreground=") + (foreground == getpgrp() ? "ours" : "other");
}

std::string socketKind(int stream)
{
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(stream, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return "socket type=unknown";
    switch (type) {
    case SOCK_STREAM:
        return "socket type=stream";
    case SOCK_DGRAM:
        return "socket type=datagram";
    case SOCK_SEQPACKET:
        return "socket type=seqpacket";
    default:
        return "socket type=" + std::to_string(type);
    }
}

std::string kindOf(int stream, const struct stat& status)
{
    const auto type = status.st_mode & S_IFMT;
    if (type == S_IFIFO)
        return "pipe";
    if (type == S_IFREG)
        return "file offset=" + std::to_string(lseek(stream, 0, SEEK_CUR));
    if (type == S_IFDIR)
        return "directory";
    if (type == S_IFSOCK)
        return socketKind(stream);
    if (type == S_IFCHR) {
        if (isatty(stream) != 0)
            return terminalKind(stream);
        return "character-device device=" + std::to_string(major(status.st_rdev)) + ":" +
               std::to_string(minor(status.st_rdev));
    }
    return "other";
}

std::string streamKind(int stream)
{
    struct stat status {};
    if (fstat(stream, &status) != 0)
        return "closed";
    const int flags = fcntl(stream, F_GETFL);
    // The open file that two streams share has one identity.
    return kindOf(stream, status) + " nonblocking=" + ((flags & O_NONBLOCK) != 0 ? "yes" : "no") +
           " identity=" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string limitValue(rlim_t value)
{
    return value == RLIM_INFINITY ? "infinity" : std::to_string(value);
}

std::string disposition(int signalNumber)
{
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    if (action.sa_handler == SIG_DFL)
        return "default";
    if (action.sa_handler == SIG_IGN)
        return "ignored";
    return "handled";
}

std::vector<std::string> platformLines()
{
    std::vector<std::string> lines;
    const std::array<std::pair<const char*, int>, 4> limits{{
        {"fsize", RLIMIT_FSIZE},
        {"as", RLIMIT_AS},
        {"data", RLIMIT_DATA},
        {"nofile", RLIMIT_NOFILE},
    }};
    for (const auto& [name, resource] : limits) {
        struct rlimit limit {};
        getrlimit(resource, &limit);
        lines.push_back(std::string("limit ") + name + " " + limitValue(limit.rlim_cur) + " " +
                        limitValue(limit.rlim_max));
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (const auto& [name, number] : {std::pair{"SIGPIPE", SIGPIPE}, std::pair{"SIGXFSZ", SIGXFSZ}})
        lines.push_back(std::string("signal ") + name + " " + disposition(number) +
                        (sigismember(&blocked, number) == 1 ? " blocked" : ""));
    return lines;
}

bool mappable(std::size_t size)
{
    void* const place = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (place == MAP_FAILED)
        return false;
    munmap(place, size);
    return true;
}

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

void startSleepingCopy()
{
    if (fork() == 0)
        sleepForever();
}

char** environment()
{
    return environ;
}

void prepareStreams() {}

#endif

class Report {
  public:
    explicit Report(ReportFile file) : file(file) {}
    void line(const std::string& text) const
    {
        writeReport(file, text + "\n");
    }

  private:
    ReportFile file;
};

void reportGiven(const Report& report, int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    for (std::size_t at = 0; at < arguments.size(); ++at)
        report.line("argument " + std::to_string(at) + " " + escaped(arguments[at]));
    for (char** variable = environment(); *variable != nullptr; ++variable)
        report.line("environment " + escaped(*variable));
    for (const int stream : {0, 1, 2})
        report.line("stream " + std::to_string(stream) + " " + streamKind(stream));
    for (const std::string& line : platformLines())
        report.line(line);
}

// Reads until the end, a failure, or `most` bytes in one read when `once`;
// what it read goes to standard output as well when `echo`.
struct Reading {
    std::size_t most = pieceBytes;
    bool once = false;
    bool echo = false;
};

void read(const Report& report, const Reading& reading)
{
    std::vector<char> piece(std::max<std::size_t>(reading.most, 1));
    std::string shown;
    std::size_t total = 0;
    Digest digest;
    std::string end = "limit";
    for (;;) {
        const Count count = readSome(0, piece.data(), reading.most);
        if (count < 0) {
            end = errorName(errno);
            break;
        }
        if (count == 0) {
            end = "end";
            break;
        }
        const auto size = static_cast<std::size_t>(count);
        digest.add(piece.data(), size);
        total += size;
        if (shown.size() < shownBytes)
            shown.append(piece.data(), std::min(size, shownBytes - shown.size()));
        if (reading.echo)
            writeSome(1, piece.data(), size);
        if (reading.once)
            break;
    }
    report.line("read " + std::to_string(total) + " " + digest.hex() + " " + end);
    report.line("read-bytes " + escaped(shown));
}

struct Writing {
    int stream = 1;
    std::size_t bytes = 0;
    std::size_t writes = 1;
};

void write(const Report& report, const Writing& writing)
{
    const std::size_t each = writing.bytes / writing.writes;
    // The last write takes the rest as well.
    const std::string piece(writing.bytes - each * (writing.writes - 1), writing.stream == 1 ? 'o' : 'e');
    std::size_t written = 0;
    std::size_t done = 0;
    std::string end = "done";
    for (; done < writing.writes; ++done) {
        const std::size_t size = done + 1 == writing.writes ? writing.bytes - written : each;
        const Count count = writeSome(writing.stream, piece.data(), size);
        if (count < 0) {
            end = errorName(errno);
            break;
        }
        written += static_cast<std::size_t>(count);
        if (static_cast<std::size_t>(count) < size) {
            end = "short";
            ++done;
            break;
        }
    }
    report.line("wrote " + std::to_string(writing.stream) + " " + std::to_string(written) + " " +
                std::to_string(done) + " " + end);
}

void measureAddressSpace(const Report& report, std::size_t mostMebibytes)
{
    // A binary search, to a mebibyte, below a bound: qemu-user keeps a
    // record of every guest page that a mapping spans, and a search from
    // the top of a 64-bit space would take more memory than the machine has.
    std::size_t granted = 0;
    std::size_t refused = mostMebibytes + 1;
    if (mappable(mostMebibytes * mebibyte))
        granted = mostMebibytes;
    while (refused - granted > 1) {
        const std::size_t middle = granted + (refused - granted) / 2;
        if (mappable(middle * mebibyte))
            granted = middle;
        else
            refused = middle;
    }
    report.line("largest-mapping " + std::to_string(granted * mebibyte));
}

// The numbers of an action's words after its name: write:1:10:2 gives 1, 10, 2.
std::vector<std::size_t> numbers(const std::string& action)
{
    std::vector<std::size_t> found;
    std::size_t at = action.find(':');
    while (at != std::string::npos) {
        char* end = nullptr;
        found.push_back(std::strtoull(action.c_str() + at + 1, &end, 10));
        at = action.find(':', at + 1);
    }
    return found;
}

void perform(const Report& report, const std::string& action)
{
    const std::vector<std::size_t> given = numbers(action);
    const std::string name = action.substr(0, action.find(':'));
    if (name == "read" && given.size() == 1)
        read(report, Reading{given[0], true, false});
    else if (name == "read")
        read(report, Reading{});
    else if (name == "echo")
        read(report, Reading{pieceBytes, false, true});
    else if (name == "write" && given.size() == 3 && given[2] > 0)
        write(report, Writing{static_cast<int>(given[0]), given[1], given[2]});
    else if (name == "address-space" && given.size() == 1)
        measureAddressSpace(report, given[0]);
    else if (name == "hang") {
        startSleepingCopy();
        report.line("hanging");
        sleepForever();
    } else if (name == "sleep")
        sleepForever();
    else
        report.line("unknown-action " + escaped(action));
}

std::vector<std::string> actions()
{
    const char* const given = std::getenv("PROBE_ACTIONS");
    std::vector<std::string> found;
    std::string word;
    for (const char* at = given == nullptr ? "" : given; *at != '\0'; ++at) {
        if (*at == ' ') {
            if (!word.empty())
                found.push_back(word);
            word.clear();
        } else {
            word += *at;
        }
    }
    if (!word.empty())
        found.push_back(word);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    prepareStreams();
    const std::vector<std::string> todo = actions();
    if (todo.size() == 1 && todo.front() == "sleep")
        sleepForever();
    const char* const path = std::getenv("PROBE_REPORT");
    if (path == nullptr)
        return 2;
    const Report report(openReport(path));
    try {
        reportGiven(report, argc, argv);
        for (const std::string& action : todo)
            perform(report, action);
        report.line("finished");
    } catch (...) {
        report.line("failed");
        return 1;
    }
    return 0;
}
