// libFuzzer target: arbitrary bytes as the whole dialogue's standard input.
// Beyond crashes and sanitizer reports, it checks that every run gives
// exactly the standard output, standard error and status that the input
// calls for, as worked out here by an extraction loop of the harness's own:
// the prompts so far, then either the survivors, each followed by
// texts::survivorEnd, or one line that names the value that could not be
// read and why. The texts are those that tests/texts.py gives the tests.

#include "texts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int programMain();

namespace {

struct Expected {
    std::string output;
    std::string errors;
    int status = 0;
};

bool isWhitespace(char byte)
{
    return std::string(" \t\n\v\f\r").find(byte) != std::string::npos;
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

std::string shown(const std::string& token)
{
    std::string text = "\"";
    for (std::size_t at = 0; at < token.size() && at < texts::shownTokenLength; ++at) {
        const auto code = static_cast<unsigned char>(token[at]);
        if (code < 0x20 || code >= 0x7f || code == '"' || code == '\\') {
            const char* const hex = "0123456789abcdef";
            text += std::string("\\x") + hex[code / 16] + hex[code % 16];
        } else {
            text += token[at];
        }
    }
    return text + (token.size() > texts::shownTokenLength ? "\"..." : "\"");
}

// Reads the next integer at `at`; on failure returns false with the reason.
bool readNext(const std::string& input, std::size_t& at, long long& value, std::string& reason)
{
    while (at < input.size() && isWhitespace(input[at]))
        ++at;
    if (at == input.size()) {
        reason = texts::ended;
        return false;
    }
    const bool negative = input[at] == '-';
    if (input[at] == '+' || input[at] == '-')
        ++at;
    const std::size_t digits = at;
    value = 0;
    while (at < input.size() && isDigit(input[at])) {
        if (value <= 2147483648LL)
            value = value * 10 + (input[at] - '0');
        ++at;
    }
    if (at == digits) {
        std::size_t end = at;
        while (end < input.size() && !isWhitespace(input[end]))
            ++end;
        reason = end == at ? texts::signAlone : texts::notAnInteger(shown(input.substr(at, end - at)));
        return false;
    }
    if (negative)
        value = -value;
    if (value < -2147483648LL || value > 2147483647LL) {
        reason = texts::outOfRange;
        return false;
    }
    return true;
}

Expected expectedRun(const std::string& input)
{
    Expected expected;
    std::size_t at = 0;
    long long count = 0;
    std::string reason;
    const auto failed = [&expected, &reason](const std::string& what) {
        expected.errors = texts::line(texts::cannotRead(what, reason));
        expected.status = 1;
        return expected;
    };

    expected.output = texts::promptCount;
    // A UTF-8 mark at the very start is passed over; a part of one is the
    // start of a bad token, as any other bytes are.
    if (input.rfind("\xef\xbb\xbf", 0) == 0)
        at = 3;
    if (input.rfind("\xff\xfe", 0) == 0 || input.rfind("\xfe\xff", 0) == 0) {
        reason = texts::utf16;
        return failed(texts::count);
    }
    if (!readNext(input, at, count, reason))
        return failed(texts::count);
    expected.output += texts::promptElements;
    std::vector<long long> elements;
    for (long long index = 0; index < count; ++index) {
        long long element = 0;
        if (!readNext(input, at, element, reason))
            return failed(texts::element(std::to_string(index + 1), std::to_string(count)));
        elements.push_back(element);
    }
    expected.output += texts::promptTarget;
    long long target = 0;
    if (!readNext(input, at, target, reason))
        return failed(texts::target);
    for (const long long element : elements) {
        if (element != target)
            expected.output += std::to_string(element) + texts::survivorEnd;
    }
    return expected;
}

[[noreturn]] void violated(const Expected& expected, int status, const std::string& output,
                           const std::string& errors)
{
    std::cerr << "expected status " << expected.status << ", stdout [" << expected.output << "], stderr ["
              << expected.errors << "]\ngot status " << status << ", stdout [" << output << "], stderr ["
              << errors << "]\n";
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Done once, before the program's own call, which then changes nothing.
    std::ios::sync_with_stdio(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream input(bytes);
    std::ostringstream output;
    std::ostringstream errors;
    std::streambuf* const standardInput = std::cin.rdbuf(input.rdbuf());
    std::streambuf* const standardOutput = std::cout.rdbuf(output.rdbuf());
    std::streambuf* const standardError = std::cerr.rdbuf(errors.rdbuf());
    std::cin.clear();
    std::cout.clear();

    const int status = programMain();

    std::cin.rdbuf(standardInput);
    std::cout.rdbuf(standardOutput);
    std::cerr.rdbuf(standardError);

    const Expected expected = expectedRun(bytes);
    if (status != expected.status || output.str() != expected.output || errors.str() != expected.errors)
        violated(expected, status, output.str(), errors.str());
    return 0;
}
