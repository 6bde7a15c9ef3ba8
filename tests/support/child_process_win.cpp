/*
 * Does with CreateProcess and anonymous pipes what the fork version does elsewhere, including
 * lines without their line end and -9 for a killed child. start() builds one command line, makes
 * inheritable handles for the child and keeps the parent's ends; a process_ that is not null marks
 * a child whose end has not been collected. wait() collects it and closes the handle, after which
 * kill() does nothing.
 */
#include "child_process.h"

#include <chrono>
#include <thread>
#include <windows.h>

namespace {

std::wstring wide(const std::string &utf8)
{
    // MultiByteToWideChar treats a length of zero as an error. Below, the first call counts the
    // UTF-16 units and the second fills them in.
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument quoted as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring &line, const std::wstring &arg)
{
    if (!line.empty())
        line += L' ';
    // An empty argument must take the quoted path and become `""`, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them. Before a quote the run is doubled
        // and one more escapes the quote: `a\"b` is written as `a\\\"b`.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows this run, so it is doubled too: `C:\my dir\` ends in two
    // backslashes, and the quote still closes the argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE open_for_child(const std::string &path, bool write)
{
    // TRUE makes the handle inheritable, without which the child could not use it.
    SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
    const std::wstring name = path.empty() ? std::wstring(L"NUL") : wide(path);
    return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
        write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Takes the member by reference and clears it, so closing twice is harmless.
void close_handle(void *&handle)
{
    if (handle) {
        CloseHandle(static_cast<HANDLE>(handle));
        handle = nullptr;
    }
}

} // namespace

ChildProcess::~ChildProcess()
{
    close_stdin();
    close_handle(stdout_handle_);
    int code = 0;
    if (process_ && !wait(3000, code)) {
        kill();
        wait(3000, code);
    }
}

bool ChildProcess::start(const std::vector<std::string> &argv, const Options &options)
{
    if (argv.empty() || process_)
        return false;
    // Must stay a writable string, because CreateProcessW may change the buffer it is given.
    std::wstring command_line;
    for (const std::string &arg : argv) {
        // Paths that the build wrote into the tests are the build machine's; under Wine its whole
        // file system is drive Z:.
        append_quoted(command_line, wide(arg.starts_with('/') ? "Z:" + arg : arg));
    }

    SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
    HANDLE child_in = nullptr, parent_in = nullptr, child_out = nullptr, parent_out = nullptr;
    if (options.stdin_pipe) {
        if (!CreatePipe(&child_in, &parent_in, &inherit, 0))
            return false;
        // If the child inherited this end too, it would hold its own input open and never see it
        // end after close_stdin().
        SetHandleInformation(parent_in, HANDLE_FLAG_INHERIT, 0);
    } else {
        child_in = open_for_child({}, false);
    }
    if (options.stdout_pipe) {
        if (!CreatePipe(&parent_out, &child_out, &inherit, 0))
            return false;
        SetHandleInformation(parent_out, HANDLE_FLAG_INHERIT, 0);
    } else if (!options.stdout_file.empty()) {
        child_out = open_for_child(options.stdout_file, true);
    } else {
        // Borrowed from this process, not opened here, which is why the clean-up after the start
        // leaves it open.
        child_out = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    HANDLE child_err
        = options.stderr_file.empty() ? GetStdHandle(STD_ERROR_HANDLE) : open_for_child(options.stderr_file, true);

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    // Makes the three handles below count; all three have to be set, even those that are just
    // passed on.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err;
    PROCESS_INFORMATION info {};
    const BOOL started
        = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    // The child holds its own copies now.
    CloseHandle(child_in);
    // For a pipe this is also what lets read_line() notice the end: the pipe breaks once no
    // process holds its write end.
    if (options.stdout_pipe || !options.stdout_file.empty())
        CloseHandle(child_out);
    if (!options.stderr_file.empty())
        CloseHandle(child_err);
    if (!started) {
        if (parent_in)
            CloseHandle(parent_in);
        if (parent_out)
            CloseHandle(parent_out);
        return false;
    }
    // The process handle alone is enough for waiting, killing and reading the exit code.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    stdin_handle_ = parent_in;
    stdout_handle_ = parent_out;
    return true;
}

bool ChildProcess::read_line(std::string &line, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            line = buffered_.substr(0, end);
            // Text-mode output on Windows ends its lines with CR LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            buffered_.erase(0, end + 1);
            return true;
        }
        // Checked after the buffer, so a line that has already arrived is returned even with a
        // time-out of 0.
        if (!stdout_handle_ || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Anonymous pipes have no waitable read with a time-out: look, then read what is there.
        DWORD available = 0;
        // Fails once the child's end is closed and the pipe is empty.
        if (!PeekNamedPipe(stdout_handle_, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        char chunk[4096];
        DWORD n = 0;
        // Asking for no more than is available keeps ReadFile from blocking past the deadline.
        if (!ReadFile(stdout_handle_, chunk, available < sizeof chunk ? available : DWORD(sizeof chunk), &n, nullptr)
            || n == 0)
            return false;
        buffered_.append(chunk, n);
    }
}

bool ChildProcess::write_stdin(const std::string &text)
{
    std::size_t done = 0;
    while (stdin_handle_ && done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(static_cast<HANDLE>(stdin_handle_), text.data() + done, DWORD(text.size() - done), &n, nullptr)
            || n == 0)
            return false;
        done += n;
    }
    return done == text.size();
}

void ChildProcess::close_stdin()
{
    close_handle(stdin_handle_);
}

bool ChildProcess::wait(int timeout_ms, int &exit_code)
{
    if (!process_)
        return true;
    // On a time-out the handle stays open, so the caller can still kill the child and wait again,
    // as the destructor does.
    if (WaitForSingleObject(process_, DWORD(timeout_ms)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // TerminateProcess below sets exit code 1, which a program could also return by itself; the
    // flag tells the two apart.
    exit_code = killed_ ? -9 : int(code);
    close_handle(process_);
    return true;
}

void ChildProcess::kill()
{
    // The flag is set just when the call succeeds, so a child that had already ended keeps its own
    // exit code.
    if (process_ && TerminateProcess(process_, 1))
        killed_ = true;
}
