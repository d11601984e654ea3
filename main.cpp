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

const char* const programName = "remove-elements: ";

// Longest part of an offending token that is echoed back in a message.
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

// Writes the message as one line on standard error. The line goes out in a
// single write, so that it cannot interleave with another writer's.
void report(const std::string& message)
{
    std::cerr << programName + message + '\n';
}

void reportUnwritableOutput(int errorNumber)
{
    report(withReason("cannot write to standard output", errorNumber));
}

// Writes a prompt and what ends it: std::endl, or std::flush after a prompt
// that carries its own line end. Either way the prompt is written out now,
// so that it is seen before the next read waits and a failure is seen before
// the answer is awaited: nothing is read for a prompt that nobody saw.
// Reports the failure and returns false if it could not be written.
bool writePrompt(const char* text, std::ostream& (*end)(std::ostream&))
{
    errno = 0;
    std::cout << text << end;
    if (std::cout)
        return true;
    reportUnwritableOutput(errno);
    return false;
}

bool isSpace(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Some standard libraries read through C stdio and report a read error there
// alone, as if the input had ended.
bool inputUnreadable()
{
    return std::cin.bad() || std::ferror(stdin) != 0;
}

std::string unreadableInput(int errorNumber)
{
    return withReason("the input could not be read", errorNumber);
}

// Consumes what is left of the current token, whose first bytes `token`
// holds, up to one byte more than is ever shown, so that the caller can tell
// whether it was cut. It stops there without looking further, so a long
// token is reported without waiting for its end. It reads through std::cin,
// whose functions turn a read that fails into badbit: the stream buffer
// itself may throw.
std::string restOfToken(std::string token)
{
    std::cin.clear();
    while (token.size() <= shownTokenLength) {
        const int next = std::cin.peek();
        if (next == std::char_traits<char>::eof())
            break;
        const char byte = std::char_traits<char>::to_char_type(next);
        if (isSpace(byte))
            break;
        token += byte;
        std::cin.ignore();
    }
    return token;
}

// The token in quotes, with bytes that are not printable ASCII shown as \xNN
// so that whatever was typed cannot garble the terminal.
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

// What is wrong with a token that is not an integer, whose first bytes
// `start` holds (a failed conversion has consumed at most a sign, which the
// message leaves out).
std::string badToken(const std::string& start)
{
    // When the input ended right after them, nothing more may be read: at a
    // terminal, that would wait for the user to end the input again.
    const std::string token = std::cin.eof() ? start : restOfToken(start);
    if (inputUnreadable())
        return unreadableInput(errno);
    if (token.empty())
        return "not an integer: a sign without digits";
    return "not an integer at " + quoted(token);
}

// Looks at the very start of the input for a byte order mark. A UTF-8 mark,
// which Windows tools put in front of text (Notepad's "UTF-8 with BOM",
// PowerShell's pipe when $OutputEncoding is UTF-8), means nothing in a
// stream of digits and is passed over; no integer can be read from UTF-16
// text. Reads no more than a mark, and the bytes of a mark begun and not
// completed are the start of a bad token. Returns what is wrong, or nothing
// when the input goes on as numbers.
std::string passOverByteOrderMark()
{
    const char* const utf8Mark = "\xef\xbb\xbf";
    const int first = std::cin.peek();
    const char* mark = "";
    if (first == 0xef)
        mark = utf8Mark;
    else if (first == 0xff)
        mark = "\xff\xfe";
    else if (first == 0xfe)
        mark = "\xfe\xff";
    std::string start;
    while (start.size() < std::strlen(mark) &&
           std::cin.peek() == static_cast<unsigned char>(mark[start.size()])) {
        start += mark[start.size()];
        std::cin.ignore();
    }
    if (start.empty() || start == utf8Mark)
        return "";
    if (start == mark)
        return "the input is UTF-16 text; save it as plain text (ASCII, or UTF-8 without a byte order mark)";
    if (inputUnreadable())
        return unreadableInput(errno);
    return badToken(start);
}

// A failed conversion stores 0, or the nearest limit when the number is out
// of range; an extraction that finds no token at all stores nothing, and so
// leaves this.
const int noToken = 1;

// Why the extraction that left `value` failed, when its reads did not.
std::string readProblem(int value)
{
    if (value == noToken)
        return "the input ended";
    if (value == INT_MAX || value == INT_MIN)
        return "out of range (it must lie between " + std::to_string(INT_MIN) + " and " +
               std::to_string(INT_MAX) + ")";
    return badToken("");
}

// Reads one integer from standard input by formatted extraction. When that
// fails, writes one line to standard error naming the value (as returned by
// describeValue, which is only called then) and what was wrong, and returns
// false. atStart says that nothing has been read yet, so that a byte order
// mark is looked for first.
template <typename DescribeValue>
bool readInteger(int& value, DescribeValue describeValue, bool atStart = false)
{
    value = noToken;
    errno = 0;
    std::string problem = atStart ? passOverByteOrderMark() : "";
    if (problem.empty()) {
        std::cin >> value;
        // No read fails with ERANGE: that is a conversion with strtol
        // (libc++) of digits that a failed read cut short, and not the
        // reason.
        const int readError = errno == ERANGE ? 0 : errno;
        // A library that reads through C stdio ends a number at a read error
        // as at the end of the input, though the number may have gone on.
        if (std::cin && !inputUnreadable())
            return true;
        problem = inputUnreadable() ? unreadableInput(readError) : readProblem(value);
    }
    report("cannot read " + describeValue() + ": " + problem);
    return false;
}

void reportOutOfMemory(std::size_t stored, int count)
{
    report("out of memory after reading " + std::to_string(stored) + " of " + std::to_string(count) +
           " elements");
}

} // namespace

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
    // With libstdc++, the standard streams then read and write in blocks of
    // their own instead of through C stdio, several times faster on large
    // inputs. libc++ ignores the call. std::cin stays tied to std::cout.
    std::ios::sync_with_stdio(false);

    std::vector<int> elements;

    if (!writePrompt("enter the length of array", std::endl))
        return 1;
    int count = 0;
    const auto describeCount = [] { return std::string("the number of elements"); };
    if (!readInteger(count, describeCount, /*atStart=*/true))
        return 1;

    if (!writePrompt("Enter elements: ", std::endl))
        return 1;
    try {
        int element = 0;
        for (int index = 0; index < count; ++index) {
            if (!readInteger(element, [index, count] {
                    return "element " + std::to_string(index + 1) + " of " + std::to_string(count);
                }))
                return 1;
            // The typed count is not trusted with a reservation: the sequence
            // only grows as elements actually arrive.
            elements.push_back(element);
        }
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(elements.size(), count);
        return 1;
    } catch (const std::length_error&) {
        // Past the largest sequence that the platform can hold. A 32-bit
        // process runs out of memory first, when growing from 2^28 elements
        // to the largest size needs 1 GiB and 2 GiB at once: no test
        // reaches it.
        reportOutOfMemory(elements.size(), count); // GCOVR_EXCL_LINE
        return 1;                                  // GCOVR_EXCL_LINE
    }

    if (!writePrompt("Enter Element to be deleted\n", std::flush))
        return 1;
    int target = 0;
    if (!readInteger(target, [] { return std::string("the value to delete"); }))
        return 1;

    errno = 0;
    removeElements(elements, target);

    // Written out here rather than at exit, so that a failed write is seen.
    if (!std::cout.flush()) {
        reportUnwritableOutput(errno);
        return 1;
    }

    // Where the input can be repositioned (a file), its offset is left just
    // past the value to delete, so that whoever reads it next gets the rest,
    // as POSIX asks of its utilities. On a pipe or a terminal tellg() fails,
    // and seekg() then does nothing: what was read beyond is gone. Windows
    // reads text with its line ends translated, which leaves no way to tell
    // where in the file the value ended.
#ifndef _WIN32
    std::cin.seekg(std::cin.tellg());
#endif
    return 0;
}
