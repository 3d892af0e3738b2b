// Stands in for a web browser that starts a program: runs argv[1] with the
// rest of the arguments as its child and ends with the child's status.
// Built under a name that contains "firefox".
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t child = -1;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 3;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 4;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
}
