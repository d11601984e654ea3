// What removeElements leaves in the caller's sequence, and what it writes;
// then the whole program on stream buffers that fail the way no device does,
// without setting errno.

#include "texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

void removeElements(std::vector<int>& elements, int target);
int programMain();

namespace {

struct Removal {
    const char* name;
    std::vector<int> before;
    int target;
    std::vector<int> after;
    std::string written;
};

// The survivors as the program writes them.
std::string survivors(std::initializer_list<int> values)
{
    std::string written;
    for (const int value : values)
        written += std::to_string(value) + texts::survivorEnd;
    return written;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Removal& removal, std::ostream* out)
{
    *out << removal.name;
}

class RemoveElements : public testing::TestWithParam<Removal> {};

TEST_P(RemoveElements, CompactsInPlaceAndLeavesTheTailUntouched)
{
    const Removal& removal = GetParam();
    std::vector<int> elements = removal.before;
    std::ostringstream written;
    std::streambuf* const standardOutput = std::cout.rdbuf(written.rdbuf());

    removeElements(elements, removal.target);

    std::cout.rdbuf(standardOutput);
    EXPECT_EQ(elements, removal.after);
    EXPECT_EQ(written.str(), removal.written);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RemoveElements,
    testing::Values(Removal{"RepeatedTarget", {5, 1, 5, 2}, 5, {1, 2, 5, 2}, survivors({1, 2})},
                    Removal{"Empty", {}, 3, {}, ""}, Removal{"AllRemoved", {4, 4, 4}, 4, {4, 4, 4}, ""},
                    Removal{"NoneRemoved", {1, 2, 3}, 9, {1, 2, 3}, survivors({1, 2, 3})},
                    Removal{"NegativeValues", {-1, 7, -1, -8}, -1, {7, -8, -1, -8}, survivors({7, -8})}),
    [](const testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

// Takes `room` bytes, then refuses every further byte. A write that succeeds
// leaves errno set, as C stdio does when it has asked whether the stream is
// a terminal; one that fails leaves errno as it was.
class CappedOutput : public std::streambuf {
  public:
    explicit CappedOutput(std::size_t room) : room(room) {}
    std::string taken;

  protected:
    int_type overflow(int_type byte) override
    {
        if (traits_type::eq_int_type(byte, traits_type::eof()))
            return traits_type::not_eof(byte);
        if (taken.size() == room)
            return traits_type::eof();
        taken += traits_type::to_char_type(byte);
        errno = ENOTTY;
        return byte;
    }

  private:
    std::size_t room;
};

// Holds the bytes given, then fails the next read, as a device error would.
// A read may fail before the first byte, inside a number or after the start
// of a bad token, not where whitespace is skipped: some libraries let the
// failure escape there.
class FailingInput : public std::streambuf {
  public:
    explicit FailingInput(const char* held) : held(held)
    {
        setg(this->held.data(), this->held.data(), this->held.data() + this->held.size());
    }

  protected:
    int_type underflow() override
    {
        throw std::runtime_error("no input");
    }

  private:
    std::string held;
};

// Points a standard stream at another buffer for as long as it lives.
class Redirection {
  public:
    Redirection(std::ios& stream, std::streambuf* buffer) : stream(stream), saved(stream.rdbuf(buffer)) {}
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;
    ~Redirection()
    {
        stream.rdbuf(saved);
        stream.clear();
    }

  private:
    std::ios& stream;
    std::streambuf* saved;
};

struct Fault {
    const char* name;
    const char* input;
    bool readFailsAfterInput;
    std::size_t outputRoom;
    std::string output;
    std::string errors;
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

class FailureWithoutErrno : public testing::TestWithParam<Fault> {};

// errno holds an unrelated error when the program starts: a failure that
// sets no errno of its own must be reported without a reason.
TEST_P(FailureWithoutErrno, IsReportedWithoutAReason)
{
    // The program's own call, when it is the first, would set up the
    // standard streams anew, on the process's own descriptors.
    std::ios::sync_with_stdio(false);
    const Fault& fault = GetParam();
    std::istringstream typed(fault.input);
    FailingInput failingInput(fault.input);
    CappedOutput output(fault.outputRoom);
    std::ostringstream errors;
    int status = 0;
    {
        const Redirection input(std::cin, fault.readFailsAfterInput
                                              ? static_cast<std::streambuf*>(&failingInput)
                                              : typed.rdbuf());
        const Redirection standardOutput(std::cout, &output);
        const Redirection standardError(std::cerr, errors.rdbuf());
        errno = EIO;
        status = programMain();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.taken, fault.output);
    EXPECT_EQ(errors.str(), fault.errors);
}

// Each fault, with what the program must write for it.
std::vector<Fault> faults()
{
    const std::string upToElements = std::string(texts::promptCount) + texts::promptElements;
    const std::string prompts = upToElements + texts::promptTarget;
    const std::string unwritable = texts::line(texts::unwritable);
    const std::string unreadableCount = texts::line(texts::cannotRead(texts::count, texts::unreadable));
    const std::string unreadableElement =
        texts::line(texts::cannotRead(texts::element("1", "1"), texts::unreadable));
    // FirstPrompt, FirstRead, ReadOfAnElement and Survivors are each the only
    // guard of errno cleared before what they fail: the first prompt, the
    // look for a byte order mark, each read of a value, the survivors' write.
    return {Fault{"FirstPrompt", "1 5 6", false, 0, "", unwritable},
            Fault{"ThirdPromptThenABadValue", "1 5 x", false, upToElements.size(), upToElements, unwritable},
            Fault{"Survivors", "1 5 6", false, prompts.size(), prompts, unwritable},
            Fault{"FirstRead", "", true, 100, texts::promptCount, unreadableCount},
            Fault{"Read", "1", true, 100, texts::promptCount, unreadableCount},
            Fault{"ReadInsideABadToken", "x", true, 100, texts::promptCount, unreadableCount},
            Fault{"ReadOfAnElement", "1 2", true, 100, upToElements, unreadableElement}};
}

INSTANTIATE_TEST_SUITE_P(Streams, FailureWithoutErrno, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
