// SPDX-License-Identifier: MIT
#include <cstdio>

int main()
{
    std::puts("Tarvio Update Service Tool");
    return 0;
}
