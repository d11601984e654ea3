// remove-elements: asks for a count, that many integers and a value to delete,
// removes every occurrence of that value in place and prints the survivors in
// input order, each followed by two spaces.
//
// Exit status 0 on success; 1, with one line on standard error, when a value
// cannot be read, storage for the elements runs out, or the output cannot be
// written.

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Longest part of a bad token that a message shows.
const std::size_t shownTokenLength = 40;

// The text, followed by the system's reason when errorNumber names one.
std::string withReason(std::string text, int errorNumber)
{
    if (errorNumber != 0) {
        text += ": ";
        text += std::strerror(errorNumber);
    }
    return text;
}

// Writes the message as one line on standard error, in a single write, so
// that it cannot interleave with another writer's.
void report(const std::string& message)
{
    std::cerr << "remove-elements: " + message + '\n';
}

void reportUnwritableOutput(int errorNumber)
{
    report(withReason("cannot write to standard output", errorNumber));
}

// Whether the prompt was written; reports it when not. It is written out at
// once, so that a failure is seen before its answer is read: nothing is read
// for a prompt that nobody saw.
bool promptWritten(const char* prompt)
{
    errno = 0;
    std::cout << prompt << std::flush;
    if (std::cout)
        return true;
    reportUnwritableOutput(errno);
    return false;
}

// The problem when a read of standard input has failed, or nothing. A
// library that reads through C stdio (libc++) may record the error there alone.
std::string readErrorProblem(int errorNumber)
{
    if (!std::cin.bad() && std::ferror(stdin) == 0)
        return {};
    return withReason("the input could not be read", errorNumber);
}

// The token in quotes, at most shownTokenLength bytes of it and then "..."
// if it is longer; a byte that is not printable ASCII, and " and \, are shown
// as \xNN, so that whatever was typed cannot garble the terminal.
std::string quoted(const std::string& token)
{
    const char* const hexDigits = "0123456789abcdef";
    std::string text = "\"";
    for (std::size_t at = 0; at < token.size() && at < shownTokenLength; ++at) {
        const auto code = static_cast<unsigned char>(token[at]);
        if (code >= 0x20 && code < 0x7f && code != '"' && code != '\\') {
            text += token[at];
        } else {
            text += "\\x";
            text += hexDigits[code >> 4];
            text += hexDigits[code & 0xf];
        }
    }
    text += token.size() > shownTokenLength ? "\"..." : "\"";
    return text;
}

// What is wrong with a token that is not an integer, of which `token` holds
// the bytes already consumed (a failed extraction consumes at most a sign,
// which the message leaves out).
std::string badTokenProblem(std::string token)
{
    // Read on to one byte more than is shown, so that a long token is
    // reported without waiting for its end; and not after the end of the
    // input, where a terminal would wait for the user to end it again.
    if (!std::cin.eof()) {
        std::cin.clear();
        while (token.size() <= shownTokenLength) {
            // Looked at before it is taken: the whitespace after the token stays.
            const int next = std::cin.peek();
            if (next == std::char_traits<char>::eof())
                break;
            const char byte = std::char_traits<char>::to_char_type(next);
            if (byte == ' ' || (byte >= '\t' && byte <= '\r'))
                break;
            token += byte;
            std::cin.ignore();
        }
    }
    std::string problem = readErrorProblem(errno);
    if (!problem.empty())
        return problem;
    if (token.empty())
        return "not an integer: a sign without digits";
    return "not an integer at " + quoted(token);
}

// Passes over a UTF-8 byte order mark, which some editors put in front of
// text and which means nothing among numbers; returns the problem when the
// input is UTF-16 text or begins a mark that it does not complete (whose
// bytes then start a bad token), or nothing.
std::string byteOrderMarkProblem()
{
    const char* const utf8Mark = "\xef\xbb\xbf";
    errno = 0;
    const int first = std::cin.peek();
    const char* mark = "";
    if (first == 0xef)
        mark = utf8Mark;
    else if (first == 0xff)
        mark = "\xff\xfe";
    else if (first == 0xfe)
        mark = "\xfe\xff";
    std::string start;
    // Each byte is looked at before it is taken, so that no more than a mark is read.
    while (start.size() < std::strlen(mark) &&
           std::cin.peek() == static_cast<unsigned char>(mark[start.size()])) {
        start += mark[start.size()];
        std::cin.ignore();
    }
    std::string problem = readErrorProblem(errno);
    if (!problem.empty())
        return problem;
    if (start.empty() || start == utf8Mark)
        return {};
    if (start == mark)
        return "the input is UTF-16 text; save it as plain text (ASCII, or UTF-8 without a byte order mark)";
    return badTokenProblem(start);
}

// Set in a value before its extraction. A failed extraction stores 0, or the
// nearest limit when the number is out of range; one that meets the end of
// the input before any token stores nothing, and so leaves this. (Skipping the
// whitespace first to look for that end would cost a tenth more per element.)
const int noToken = 1;

// What went wrong with the extraction that has just failed, given what it
// left in a value that held noToken.
std::string failedReadProblem(int value)
{
    // A read sets no ERANGE: libc++'s strtol does, for digits beyond any
    // int, over the reason of a read that failed among them.
    std::string problem = readErrorProblem(errno == ERANGE ? 0 : errno);
    if (!problem.empty())
        return problem;
    if (value == noToken)
        return "the input ended";
    if (value == INT_MAX || value == INT_MIN)
        return "out of range (it must lie between " + std::to_string(INT_MIN) + " and " +
               std::to_string(INT_MAX) + ")";
    return badTokenProblem("");
}

// Reads one integer into `value` by formatted extraction; returns what went
// wrong, or nothing. Inline, so that a read that succeeds costs no call of its
// own: 3% of the work per element.
inline std::string problemReading(int& value)
{
    value = noToken;
    errno = 0;
    std::cin >> value;
    // Through C stdio a read error ends a number as the end of the input would.
    if (std::cin && std::ferror(stdin) == 0)
        return {};
    return failedReadProblem(value);
}

void reportUnread(const std::string& what, const std::string& problem)
{
    report("cannot read " + what + ": " + problem);
}

void reportOutOfMemory(std::size_t stored, int count)
{
    report("out of memory after reading " + std::to_string(stored) + " of " + std::to_string(count) +
           " elements");
}

} // namespace

// Leaves the survivors in order at the front of the sequence, the rest as it was, and writes them.
void removeElements(std::vector<int>& elements, int target)
{
    std::size_t writeIndex = 0;
    for (std::size_t readIndex = 0; readIndex < elements.size(); ++readIndex) {
        if (elements[readIndex] != target) {
            elements[writeIndex] = elements[readIndex];
            ++writeIndex;
        }
    }

    for (std::size_t position = 0; position < writeIndex; ++position)
        std::cout << elements[position] << "  ";
}

int main()
{
    // The streams then read and write in blocks of their own rather than
    // through C stdio: several times faster on a large input.
    std::ios::sync_with_stdio(false);

    std::vector<int> elements;

    if (!promptWritten("enter the length of array\n"))
        return 1;
    int count = 0;
    // Only the very start of the input may carry a byte order mark.
    std::string problem = byteOrderMarkProblem();
    if (problem.empty())
        problem = problemReading(count);
    if (!problem.empty()) {
        reportUnread("the number of elements", problem);
        return 1;
    }

    if (!promptWritten("Enter elements: \n"))
        return 1;
    try {
        int element = 0;
        for (int index = 0; index < count; ++index) {
            const std::string elementProblem = problemReading(element);
            if (!elementProblem.empty()) {
                reportUnread("element " + std::to_string(index + 1) + " of " + std::to_string(count),
                             elementProblem);
                return 1;
            }
            // The typed count is not trusted with a reservation: the sequence
            // only grows as elements actually arrive.
            elements.push_back(element);
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(elements.size(), count);
        return 1;
    } catch (const std::length_error&) {
        // Past the largest sequence that the platform can hold, which no
        // process reaches: even a 32-bit one runs out of memory first, when
        // growing from 2^28 elements to that size needs 1 GiB and 2 GiB at once.
        reportOutOfMemory(elements.size(), count); // GCOVR_EXCL_LINE
        return 1;                                  // GCOVR_EXCL_LINE
    }

    if (!promptWritten("Enter Element to be deleted\n"))
        return 1;
    int target = 0;
    problem = problemReading(target);
    if (!problem.empty()) {
        reportUnread("the value to delete", problem);
        return 1;
    }

    errno = 0;
    removeElements(elements, target);

    // Written out here rather than at exit, so that a failed write is seen.
    if (!std::cout.flush()) {
        reportUnwritableOutput(errno);
        return 1;
    }

    // A file is left just past the value to delete, for whoever reads it
    // next; on a pipe or a terminal tellg() fails and seekg() does nothing.
    // Not on Windows, whose text mode translates line ends: a position read
    // there does not tell where in the file the value ended.
#ifndef _WIN32
    std::cin.seekg(std::cin.tellg());
#endif
    return 0;
}
