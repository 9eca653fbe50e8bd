#include <cstdio>

int main() {
    std::puts("tolvane-server: under construction");
    return 0;
}
