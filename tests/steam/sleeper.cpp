// A program that only waits, to stand for a running game or a running Steam in the tests.
#include <chrono>
#include <thread>

int main()
{
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
