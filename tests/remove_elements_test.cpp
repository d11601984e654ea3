// What removeElements leaves in the caller's sequence, and what it writes.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

void removeElements(std::vector<int>& elements, int target);

namespace {

struct Removal {
    const char* name;
    std::vector<int> before;
    int target;
    std::vector<int> after;
    const char* written;
};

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
    testing::Values(Removal{"RepeatedTarget", {5, 1, 5, 2}, 5, {1, 2, 5, 2}, "1  2  "},
                    Removal{"Empty", {}, 3, {}, ""}, Removal{"AllRemoved", {4, 4, 4}, 4, {4, 4, 4}, ""},
                    Removal{"NoneRemoved", {1, 2, 3}, 9, {1, 2, 3}, "1  2  3  "},
                    Removal{"NegativeValues", {-1, 7, -1, -8}, -1, {7, -8, -1, -8}, "7  -8  "}),
    [](const testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

} // namespace
