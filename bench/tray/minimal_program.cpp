// The baseline of the tray's start-up: a minimal dynamically linked C++
// program that says it is up and ends.
#include <iostream>

int main() {
    std::cout << "ready" << std::endl;
    return 0;
}
