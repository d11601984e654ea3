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

// Writes the message as one line on standard error, with the system's reason
// when errorNumber names one. The line goes out in a single write, so that it
// cannot interleave with another writer's.
void report(const std::string& message, int errorNumber = 0)
{
    std::string line = programName + message;
    if (errorNumber != 0) {
        line += ": ";
        line += std::strerror(errorNumber);
    }
    line += '\n';
    std::cerr << line;
}

void reportUnwritableOutput(int errorNumber)
{
    report("cannot write to standard output", errorNumber);
}

// Writes a prompt and ends its line with a flush, so that it is seen before
// the next read waits. Reports the failure and returns false if it could not
// be written: nothing is read for a prompt that nobody saw.
bool writePrompt(const char* text)
{
    errno = 0;
    std::cout << text << std::endl;
    if (std::cout)
        return true;
    reportUnwritableOutput(errno);
    return false;
}

bool isSpace(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Consumes what is left of the current token, up to one byte more than is
// ever shown, so that the caller can tell whether it was cut. It stops there
// without looking further, so a long token is reported without waiting for
// its end.
std::string restOfToken()
{
    std::streambuf& input = *std::cin.rdbuf();
    std::string rest;
    while (rest.size() <= shownTokenLength) {
        const int next = input.sgetc();
        if (next == std::char_traits<char>::eof())
            break;
        const char byte = std::char_traits<char>::to_char_type(next);
        if (isSpace(byte))
            break;
        rest += byte;
        input.sbumpc();
    }
    return rest;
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

// Reads one integer from standard input by formatted extraction. When that
// fails, writes one line to standard error naming the value (as returned by
// describeValue, which is only called then) and what was wrong, and returns
// false.
template <typename DescribeValue>
bool readInteger(int& value, DescribeValue describeValue)
{
    // A failed conversion stores 0, or the nearest limit when the number is
    // out of range; an extraction that finds no token at all stores nothing.
    const int noToken = 1;
    value = noToken;
    errno = 0;
    std::cin >> value;
    const int errorNumber = errno;

    // The tie writes out pending output before the read waits, and the third
    // prompt relies on it: if that write failed, it failed first.
    if (!std::cout) {
        reportUnwritableOutput(errorNumber);
        return false;
    }
    if (std::cin)
        return true;

    std::string message = "cannot read " + describeValue() + ": ";
    // Some standard libraries read through C stdio and report a read error
    // there alone, as if the input had ended.
    if (std::cin.bad() || std::ferror(stdin)) {
        report(message + "the input could not be read", errorNumber);
        return false;
    }
    if (value == noToken) {
        message += "the input ended";
    } else if (value == INT_MAX || value == INT_MIN) {
        message += "out of range (it must lie between " + std::to_string(INT_MIN) + " and " +
                   std::to_string(INT_MAX) + ")";
    } else {
        // A failed conversion consumes at most a leading sign, so what is
        // left is the token from where its digits should have been. When the
        // input ended right after the sign, nothing more may be read: at a
        // terminal, that would wait for the user to end the input again.
        const std::string rest = std::cin.eof() ? std::string() : restOfToken();
        message +=
            rest.empty() ? "not an integer: a sign without digits" : "not an integer at " + quoted(rest);
    }
    report(message);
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

    if (!writePrompt("enter the length of array"))
        return 1;
    int count = 0;
    if (!readInteger(count, [] { return std::string("the number of elements"); }))
        return 1;

    if (!writePrompt("Enter elements: "))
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
        // Past the largest sequence that the platform can hold, which takes
        // more memory than a 32-bit process has: no test reaches it.
        reportOutOfMemory(elements.size(), count); // GCOVR_EXCL_LINE
        return 1;                                  // GCOVR_EXCL_LINE
    }

    std::cout << "Enter Element to be deleted\n";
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
    return 0;
}
