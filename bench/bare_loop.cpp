// The yardstick of bench/bench.py --check: remove-elements' input and output
// done with the same formatted streams and nothing else. No prompt, no check
// of a read or a write, no message; the elements are held in one block of the
// size given, since the value to delete comes after them, and the input is
// the benchmark's own. What the program spends per element beyond this is
// its own work. What follows each survivor comes from tests/texts.py.

#include "texts.h"

#include <cstddef>
#include <iostream>
#include <vector>

int main()
{
    std::ios::sync_with_stdio(false);
    int count = 0;
    std::cin >> count;
    std::vector<int> elements(static_cast<std::size_t>(count));
    for (int& element : elements)
        std::cin >> element;
    int target = 0;
    std::cin >> target;
    for (const int element : elements)
        if (element != target)
            std::cout << element << texts::survivorEnd;
    return 0;
}
