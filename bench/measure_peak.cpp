// measure_peak RESULT_FILE PROGRAM [ARGS...]
// Runs PROGRAM and writes "<peak resident set in KiB> <exit code>" to RESULT_FILE. A process's
// peak takes in the memory of the process it was started from, so the benchmark starts each
// measured program from this small one instead of from itself.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {
    };
    if (wait4(pid, &status, 0, &usage) != pid)
        return 2;
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    std::fclose(out);
    return 0;
}
