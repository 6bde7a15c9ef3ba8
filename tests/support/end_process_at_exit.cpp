#include "platform/processes.h"

// Linked into the Windows builds of the window's suites with --wrap=exit: a suite that has
// written its report ends the way the program itself ends, without the libraries' unloading.
extern "C" [[noreturn]] void __wrap_exit(int code)
{
    platform::end_process(code);
}
