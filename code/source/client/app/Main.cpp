// The program's entry point: start-up banner, the game's life, shutdown banner.
#include <cstdio>

int main() {
    std::fputs("\n---- Startup ----\n", stdout);
    std::fputs("\n---- Finished ----\n", stdout);
    return 0;
}
