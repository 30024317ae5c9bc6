// SPDX-License-Identifier: MIT
// Runs a program under the seccomp filters that a systemd unit's sandbox settings stand
// for, so a test can run the client as its service would, where systemd does not run:
//
//   tarvio-seccomp-exec [OPTION]... -- PROGRAM [ARGUMENT]...
//     --allow=FILE            SystemCallFilter= (an allow list): the calls named in FILE,
//                             one a line, and no other
//     --deny=FILE             SystemCallFilter=~: the calls named in FILE are refused
//     --families=AF_X,...     RestrictAddressFamilies=: sockets of these families only
//     --deny-write-execute    MemoryDenyWriteExecute=yes
//     --restrict-namespaces   RestrictNamespaces=yes
//     --restrict-realtime     RestrictRealtime=yes
//     --restrict-suid-sgid    RestrictSUIDSGID=yes
//     --lock-personality      LockPersonality=yes
//
// A refused call fails with EPERM (SystemCallErrorNumber=EPERM), a socket of another
// family with EAFNOSUPPORT, as systemd makes them; calls of another architecture than the
// native one are refused (SystemCallArchitectures=native). Each setting is a filter of its
// own, as systemd installs them: the kernel runs them all and the strictest answer wins.
#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "tarvio-seccomp-exec: %s\n", what.c_str());
    std::exit(125);
}

std::vector<std::string> ReadNames(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        Fail("cannot read " + path);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    }
    return names;
}

// A comparison of the call's argument `index` (libseccomp's SCMP_An macros, which are C).
scmp_arg_cmp Arg(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    scmp_arg_cmp cmp{};
    cmp.arg = index;
    cmp.op = op;
    cmp.datum_a = a;
    cmp.datum_b = b;
    return cmp;
}

// A filter whose default is defaultAction; every rule added is one exception.
class Filter
{
public:
    explicit Filter(uint32_t defaultAction) : m_ctx(seccomp_init(defaultAction))
    {
        if (!m_ctx)
            Fail("seccomp_init failed");
        seccomp_attr_set(m_ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
    }
    ~Filter() { seccomp_release(m_ctx); }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    // Names this libseccomp does not know are left out, as systemd leaves them out.
    void Add(uint32_t action, const std::string &name, std::vector<scmp_arg_cmp> args = {})
    {
        const int number = seccomp_syscall_resolve_name(name.c_str());
        if (number == __NR_SCMP_ERROR)
            return;
        const int rc = seccomp_rule_add_array(m_ctx, action, number,
                                              static_cast<unsigned>(args.size()), args.data());
        if (rc != 0 && rc != -EEXIST)
            Fail("cannot add a rule for " + name + ": " + std::strerror(-rc));
    }
    void Load()
    {
        if (const int rc = seccomp_load(m_ctx); rc != 0)
            Fail(std::string("seccomp_load failed: ") + std::strerror(-rc));
    }

private:
    scmp_filter_ctx m_ctx;
};

int Family(const std::string &name)
{
    static const std::map<std::string, int> families{
        {"AF_UNIX", AF_UNIX},       {"AF_INET", AF_INET},     {"AF_INET6", AF_INET6},
        {"AF_NETLINK", AF_NETLINK}, {"AF_PACKET", AF_PACKET},
    };
    const auto found = families.find(name);
    if (found == families.end())
        Fail("unknown address family " + name);
    return found->second;
}

void RestrictFamilies(const std::string &list)
{
    std::vector<int> allowed;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        allowed.push_back(Family(list.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Every family is refused but the allowed ones: one rule per gap between them.
    Filter filter(SCMP_ACT_ALLOW);
    for (int family = 0; family < AF_MAX; ++family) {
        bool ok = false;
        for (int a : allowed)
            ok = ok || a == family;
        if (!ok)
            filter.Add(SCMP_ACT_ERRNO(EAFNOSUPPORT), "socket",
                       {Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))});
    }
    filter.Add(SCMP_ACT_ERRNO(EAFNOSUPPORT), "socket",
               {Arg(0, SCMP_CMP_GE, static_cast<scmp_datum_t>(AF_MAX))});
    filter.Load();
}

void DenyWriteExecute()
{
    Filter filter(SCMP_ACT_ALLOW);
    const scmp_datum_t wx = PROT_WRITE | PROT_EXEC;
    filter.Add(SCMP_ACT_ERRNO(EPERM), "mmap", {Arg(2, SCMP_CMP_MASKED_EQ, wx, wx)});
    for (const char *name : {"mprotect", "pkey_mprotect"})
        filter.Add(SCMP_ACT_ERRNO(EPERM), name, {Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)});
    filter.Add(SCMP_ACT_ERRNO(EPERM), "shmat", {Arg(2, SCMP_CMP_MASKED_EQ, SHM_EXEC, SHM_EXEC)});
    filter.Load();
}

void RestrictNamespaces()
{
    Filter filter(SCMP_ACT_ALLOW);
    const scmp_datum_t flags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                               CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    for (scmp_datum_t flag = 1; flag != 0; flag <<= 1) {
        if ((flags & flag) == 0)
            continue;
        filter.Add(SCMP_ACT_ERRNO(EPERM), "unshare", {Arg(0, SCMP_CMP_MASKED_EQ, flag, flag)});
        filter.Add(SCMP_ACT_ERRNO(EPERM), "clone", {Arg(0, SCMP_CMP_MASKED_EQ, flag, flag)});
    }
    filter.Add(SCMP_ACT_ERRNO(EPERM), "setns");
    // clone3 passes its flags in memory that a filter cannot read: the C library falls back
    // to clone.
    filter.Add(SCMP_ACT_ERRNO(ENOSYS), "clone3");
    filter.Load();
}

void RestrictRealtime()
{
    Filter filter(SCMP_ACT_ALLOW);
    for (const scmp_datum_t policy : {SCHED_FIFO, SCHED_RR, SCHED_DEADLINE})
        filter.Add(SCMP_ACT_ERRNO(EPERM), "sched_setscheduler", {Arg(1, SCMP_CMP_EQ, policy)});
    filter.Add(SCMP_ACT_ERRNO(EPERM), "sched_setattr");
    filter.Load();
}

void RestrictSuidSgid()
{
    Filter filter(SCMP_ACT_ALLOW);
    for (scmp_datum_t bit : {scmp_datum_t{S_ISUID}, scmp_datum_t{S_ISGID}}) {
        filter.Add(SCMP_ACT_ERRNO(EPERM), "chmod", {Arg(1, SCMP_CMP_MASKED_EQ, bit, bit)});
        filter.Add(SCMP_ACT_ERRNO(EPERM), "fchmod", {Arg(1, SCMP_CMP_MASKED_EQ, bit, bit)});
        filter.Add(SCMP_ACT_ERRNO(EPERM), "fchmodat", {Arg(2, SCMP_CMP_MASKED_EQ, bit, bit)});
        for (const char *name : {"open", "creat"})
            filter.Add(SCMP_ACT_ERRNO(EPERM), name,
                       {Arg(1, SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT),
                        Arg(2, SCMP_CMP_MASKED_EQ, bit, bit)});
        filter.Add(
            SCMP_ACT_ERRNO(EPERM), "openat",
            {Arg(2, SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT), Arg(3, SCMP_CMP_MASKED_EQ, bit, bit)});
    }
    filter.Load();
}

void LockPersonality()
{
    Filter filter(SCMP_ACT_ALLOW);
    const unsigned long current = static_cast<unsigned long>(personality(0xffffffff));
    // Asking for the personality stays possible; changing it does not.
    filter.Add(SCMP_ACT_ERRNO(EPERM), "personality",
               {Arg(0, SCMP_CMP_NE, static_cast<scmp_datum_t>(current))});
    filter.Load();
}

} // namespace

int main(int argc, char *argv[])
{
    int i = 1;
    std::vector<std::string> options;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        options.emplace_back(argv[i]);
    if (i + 1 >= argc)
        Fail("usage: tarvio-seccomp-exec [OPTION]... -- PROGRAM [ARGUMENT]...");
    // A filter may refuse what setting up the next one needs: the allow list comes last.
    std::string allowFile;
    for (const std::string &option : options) {
        const std::string value = option.substr(option.find('=') + 1);
        if (option.rfind("--allow=", 0) == 0) {
            allowFile = value;
        } else if (option.rfind("--deny=", 0) == 0) {
            Filter filter(SCMP_ACT_ALLOW);
            for (const std::string &name : ReadNames(value))
                filter.Add(SCMP_ACT_ERRNO(EPERM), name);
            filter.Load();
        } else if (option.rfind("--families=", 0) == 0) {
            RestrictFamilies(value);
        } else if (option == "--deny-write-execute") {
            DenyWriteExecute();
        } else if (option == "--restrict-namespaces") {
            RestrictNamespaces();
        } else if (option == "--restrict-realtime") {
            RestrictRealtime();
        } else if (option == "--restrict-suid-sgid") {
            RestrictSuidSgid();
        } else if (option == "--lock-personality") {
            LockPersonality();
        } else {
            Fail("unknown option " + option);
        }
    }
    if (!allowFile.empty()) {
        Filter filter(SCMP_ACT_ERRNO(EPERM));
        for (const std::string &name : ReadNames(allowFile))
            filter.Add(SCMP_ACT_ALLOW, name);
        // What starting the program takes.
        filter.Add(SCMP_ACT_ALLOW, "execve");
        filter.Load();
    }
    ::execvp(argv[i + 1], argv + i + 1);
    Fail(std::string("cannot run ") + argv[i + 1] + ": " + std::strerror(errno));
}
