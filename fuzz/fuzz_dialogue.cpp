// libFuzzer target: arbitrary bytes as the whole dialogue's standard input.
// Beyond crashes and sanitizer reports, it checks what every run must give:
// the prompts in order, then either each survivor followed by two spaces and
// status 0 with nothing on standard error, or, at a failed read, status 1
// with one line on standard error and nothing past the prompts written so far.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

int programMain();

namespace {

const std::string prompts[] = {"enter the length of array\n", "Enter elements: \n",
                               "Enter Element to be deleted\n"};

[[noreturn]] void violated(const char* rule, const std::string& output, const std::string& errors)
{
    std::cerr << "violated: " << rule << "\nstdout: [" << output << "]\nstderr: [" << errors << "]\n";
    std::abort();
}

// Each survivor is an int written plainly: an optional minus sign and digits
// without leading zeros, then two spaces.
bool isSurvivorList(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        if (text[at] == '-')
            ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        const std::size_t length = at - digits;
        if (length == 0 || length > 10)
            return false;
        if (text[digits] == '0' && (length > 1 || digits != start))
            return false; // a leading zero, or minus zero
        const long long value = std::stoll(text.substr(start, at - start));
        if (value < -2147483648LL || value > 2147483647LL)
            return false;
        if (text.compare(at, 2, "  ") != 0)
            return false;
        at += 2;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Done once, before the program's own call, which then changes nothing.
    std::ios::sync_with_stdio(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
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

    const std::string out = output.str();
    const std::string err = errors.str();
    std::size_t promptsSeen = 0;
    std::size_t at = 0;
    while (promptsSeen < 3 && out.compare(at, prompts[promptsSeen].size(), prompts[promptsSeen]) == 0)
        at += prompts[promptsSeen++].size();
    if (promptsSeen == 0)
        violated("the first prompt comes first", out, err);

    if (status == 0) {
        if (promptsSeen != 3 || !isSurvivorList(out.substr(at)))
            violated("a success writes the three prompts, then survivors each followed by two spaces", out,
                     err);
        if (!err.empty())
            violated("a success writes nothing on standard error", out, err);
    } else if (status == 1) {
        if (at != out.size())
            violated("a failed read stops right after the prompts written so far", out, err);
        if (err.rfind("remove-elements: cannot read ", 0) != 0 || err.find('\n') != err.size() - 1)
            violated("a failed read writes one line on standard error", out, err);
    } else {
        violated("the status is 0 or 1", out, err);
    }
    return 0;
}
