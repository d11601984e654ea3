// remove-elements: asks for a count, that many integers and a value to delete,
// removes every occurrence of that value in place and prints the survivors in
// input order, each followed by two spaces.
//
// Exit status 0 on success; 1, with one line on standard error, when a value
// cannot be read, storage for the elements runs out, or the output cannot be
// written.

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const programName = "remove-elements: ";

// Longest part of an offending token that is echoed back in a message.
const std::size_t shownTokenLength = 40;

bool reportUnwritableOutput()
{
    std::cerr << programName << "cannot write to standard output\n";
    return false;
}

// Consumes what is left of the current token, up to one byte more than is
// ever shown, so that the caller can tell whether it was cut.
std::string restOfToken()
{
    std::streambuf& input = *std::cin.rdbuf();
    std::string rest;
    for (int next = input.sgetc(); next != std::char_traits<char>::eof(); next = input.snextc()) {
        const char byte = std::char_traits<char>::to_char_type(next);
        if (byte == ' ' || (byte >= '\t' && byte <= '\r') || rest.size() > shownTokenLength)
            break;
        rest += byte;
    }
    return rest;
}

// Writes text quoted, with bytes that are not printable ASCII shown as \xNN
// so that whatever was typed cannot garble the terminal.
void writeQuoted(const std::string& text)
{
    const char* const hexDigits = "0123456789abcdef";
    std::cerr << '"';
    for (std::size_t at = 0; at < text.size() && at < shownTokenLength; ++at) {
        const auto code = static_cast<unsigned char>(text[at]);
        if (code >= 0x20 && code < 0x7f && code != '"' && code != '\\') {
            std::cerr << text[at];
        } else {
            std::cerr << "\\x" << hexDigits[code >> 4] << hexDigits[code & 0xf];
        }
    }
    std::cerr << (text.size() > shownTokenLength ? "\"..." : "\"");
}

// Reads one integer from standard input by formatted extraction. When that
// fails, writes one line to standard error naming the value (as returned by
// describeValue, which is only called then) and what was wrong, and returns
// false.
template <typename DescribeValue>
bool readInteger(int& value, DescribeValue describeValue)
{
    // A prompt that could not be written ends the dialogue. The first two are
    // flushed as they are written; a failure to write the third, which the
    // tie flushes, is seen when the result is written out.
    if (!std::cout)
        return reportUnwritableOutput();

    // A failed conversion stores 0, or the nearest limit when the number is
    // out of range; an extraction that finds no token at all stores nothing.
    const int noToken = 1;
    value = noToken;
    if (std::cin >> value)
        return true;

    std::cerr << programName << "cannot read " << describeValue() << ": ";
    // Some standard libraries read through C stdio and report a read error
    // there alone, as if the input had ended.
    if (std::cin.bad() || std::ferror(stdin)) {
        std::cerr << "the input could not be read";
    } else if (value == noToken) {
        std::cerr << "the input ended";
    } else if (value == INT_MAX || value == INT_MIN) {
        std::cerr << "out of range (it must lie between " << INT_MIN << " and " << INT_MAX << ")";
    } else {
        // A failed conversion consumes at most a leading sign, so what is
        // left is the token from where its digits should have been.
        std::cin.clear();
        const std::string rest = restOfToken();
        if (rest.empty()) {
            std::cerr << "not an integer: a sign without digits";
        } else {
            std::cerr << "not an integer at ";
            writeQuoted(rest);
        }
    }
    std::cerr << '\n';
    return false;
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
#ifdef SIGPIPE
    // A reader that went away is reported like any other failed write,
    // instead of killing the program silently.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Unsynchronised streams read large inputs several times faster; std::cin
    // stays tied to std::cout, so every prompt is visible before a read waits.
    std::ios::sync_with_stdio(false);

    std::vector<int> elements;

    std::cout << "enter the length of array" << std::endl;
    int count = 0;
    if (!readInteger(count, [] { return std::string("the number of elements"); }))
        return 1;

    std::cout << "Enter elements: " << std::endl;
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
    } catch (const std::exception&) {
        // Only storage can fail here: std::bad_alloc, or std::length_error
        // past the largest sequence the platform can hold.
        std::cerr << programName << "out of memory after reading " << elements.size() << " of " << count
                  << " elements\n";
        return 1;
    }

    std::cout << "Enter Element to be deleted\n";
    int target = 0;
    if (!readInteger(target, [] { return std::string("the value to delete"); }))
        return 1;

    removeElements(elements, target);

    // Written out here rather than at exit, so that a failed write is seen.
    if (!std::cout.flush()) {
        reportUnwritableOutput();
        return 1;
    }
    return 0;
}
