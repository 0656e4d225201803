// Placeholder until the notifier is built: takes the trigger file's path and exits.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TRIGGERFILE\n", argv[0]);
        return 1;
    }
    return 0;
}
