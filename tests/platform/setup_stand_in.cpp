// Stands in for the update's setup: appends its own name and its arguments to the file that
// PREKLADY_STAND_IN_MARKER names, so that a test sees which program ran and how.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const char *marker = std::getenv("PREKLADY_STAND_IN_MARKER");
    if (!marker)
        return 1;
    std::FILE *out = std::fopen(marker, "a");
    if (!out)
        return 1;
    std::fputs(PREKLADY_STAND_IN_NAME, out);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, " %s", argv[i]);
    std::fputs("\n", out);
    std::fclose(out);
    return 0;
}
