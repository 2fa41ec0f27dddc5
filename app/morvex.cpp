#include <cstdio>

int main() {
    std::puts("morvex");
    return 0;
}
