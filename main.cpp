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

// Consumes the rest of the token that could not be read as an integer and
// writes it quoted, with bytes that are not printable ASCII shown as \xNN so
// that whatever was typed cannot garble the terminal.
void showRestOfToken(std::string token)
{
    std::streambuf& input = *std::cin.rdbuf();
    bool truncated = false;
    for (int next = input.sgetc(); next != std::char_traits<char>::eof(); next = input.snextc()) {
        const char byte = std::char_traits<char>::to_char_type(next);
        if (byte == ' ' || (byte >= '\t' && byte <= '\r'))
            break;
        if (token.size() == shownTokenLength) {
            truncated = true;
            break;
        }
        token += byte;
    }

    const char* const hexDigits = "0123456789abcdef";
    std::cerr << '"';
    for (const char byte : token) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7f && byte != '"' && byte != '\\') {
            std::cerr << byte;
        } else {
            std::cerr << "\\x" << hexDigits[code >> 4] << hexDigits[code & 0xf];
        }
    }
    std::cerr << (truncated ? "\"..." : "\"");
}

// Reads one integer from standard input by formatted extraction. When that
// fails, writes one line to standard error naming the value (as returned by
// describeValue, which is only called then) and what was wrong, and returns
// false.
template <typename DescribeValue>
bool readInteger(int& value, DescribeValue describeValue)
{
    // A prompt that could not be written ends the dialogue. The first two are
    // flushed as they are written; the tie flushes the third when the sentry
    // below is constructed, before it waits for input.
    if (!std::cout)
        return reportUnwritableOutput();

    // The sentry skips leading whitespace, so an input that ends here has no
    // token left, and the token's first character can be seen before the
    // extraction consumes it.
    const std::istream::sentry tokenAhead(std::cin);
    if (!std::cout)
        return reportUnwritableOutput();
    const int firstCharacter = tokenAhead ? std::cin.peek() : std::char_traits<char>::eof();
    if (tokenAhead && std::cin >> value)
        return true;

    std::cerr << programName << "cannot read " << describeValue() << ": ";
    // Some standard libraries read through C stdio and report a read error
    // there alone, as if the input had ended.
    if (std::cin.bad() || std::ferror(stdin)) {
        std::cerr << "the input could not be read";
    } else if (!tokenAhead) {
        std::cerr << "the input ended";
    } else if (value == INT_MAX || value == INT_MIN) {
        // A failed extraction stores the nearest limit only when the
        // number was too large for an int; otherwise it stores 0.
        std::cerr << "out of range (it must lie between " << INT_MIN << " and " << INT_MAX << ")";
    } else {
        // A failed extraction consumes at most a leading sign.
        std::cin.clear();
        std::string consumed;
        if (firstCharacter == '+' || firstCharacter == '-')
            consumed += static_cast<char>(firstCharacter);
        std::cerr << "not an integer: ";
        showRestOfToken(consumed);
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
        for (int index = 0; index < count; ++index) {
            int element = 0;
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
