// SPDX-License-Identifier: MIT
// Plays the client for the wrapper's tests.
//   standin STATEDIR            keeps running; writes STATEDIR/pid; SIGUSR1 (a forwarded
//                               shutdown) writes STATEDIR/shutdown-received and ends with 0;
//                               SIGTERM writes STATEDIR/terminated and ends with 0.
//                               STANDIN_EXIT=N ends at once with code N instead.
//                               STANDIN_IGNORE_TERM=1 ignores SIGTERM.
//                               STANDIN_SAVE_MS=N: either signal first "saves" for N ms
//                               (further signals wait), then writes STATEDIR/saved.
//   standin STATEDIR shutdown   the second copy; STANDIN_SHUTDOWN chooses what it does:
//                               forward (default) tells the first copy and ends with 0,
//                               ignore ends with 0, fail ends with 3, hang keeps running for 3 s.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_stateDir;

void Touch(const char *name)
{
    const std::string path = g_stateDir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        ::close(fd);
}

long g_saveMs = 0;

extern "C" void OnEnd(int signo)
{
    Touch(signo == SIGUSR1 ? "shutdown-received" : "terminated");
    if (g_saveMs > 0) {
        const timespec pause{g_saveMs / 1000, (g_saveMs % 1000) * 1000000};
        ::nanosleep(&pause, nullptr);
        Touch("saved");
    }
    ::_exit(0);
}

int RunFirstCopy()
{
    if (const char *code = std::getenv("STANDIN_EXIT"))
        return std::atoi(code);
    if (const char *save = std::getenv("STANDIN_SAVE_MS"))
        g_saveMs = std::atol(save);
    struct sigaction action
    {
    };
    action.sa_handler = OnEnd;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR1);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGUSR1, &action, nullptr);
    // STANDIN_IGNORE_TERM plays a client that does not end on SIGTERM.
    if (std::getenv("STANDIN_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    else
        ::sigaction(SIGTERM, &action, nullptr);
    const std::string temp = g_stateDir + "/pid.tmp";
    if (FILE *file = std::fopen(temp.c_str(), "w")) {
        std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
        std::fclose(file);
        std::rename(temp.c_str(), (g_stateDir + "/pid").c_str());
    }
    for (;;)
        ::pause();
}

int RunShutdownCopy()
{
    const char *mode = std::getenv("STANDIN_SHUTDOWN");
    const std::string choice = mode ? mode : "forward";
    if (choice == "ignore")
        return 0;
    if (choice == "fail")
        return 3;
    if (choice == "hang") {
        ::sleep(3);
        return 0;
    }
    int pid = 0;
    if (FILE *file = std::fopen((g_stateDir + "/pid").c_str(), "r")) {
        if (std::fscanf(file, "%d", &pid) != 1)
            pid = 0;
        std::fclose(file);
    }
    if (pid > 0)
        ::kill(pid, SIGUSR1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    g_stateDir = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "shutdown") == 0)
        return RunShutdownCopy();
    return RunFirstCopy();
}
