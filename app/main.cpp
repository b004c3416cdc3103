// lanchat: the desktop chat room. Its windows are not assembled yet; until they are,
// the program says so instead of pretending to join a room.

#include <cstdio>

int main() {
    std::fputs(
        "lanchat: the chat window is not part of this build yet.\n"
        "The protocol core is built and tested; run the test command from the README.\n",
        stderr);
    return 1;
}
