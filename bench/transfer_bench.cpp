// Moves one large file between two processes over loopback and prints throughput, CPU time and
// peak memory of each side, for Wayfern's own sender and receiver (the real sendFile and parser
// worker), for a raw TCP copy (what the machine can do at best) and for a Node `ws` peer speaking
// the same stream format. Every received file is compared byte for byte with the source.
//
// Run it through bench/run_transfer_bench.sh, which installs the Node peer's packages and runs
// everything inside the loopback-only network sandbox. Roles (used by the orchestrator itself):
//   transfer_bench run [--size 1G] [--dir DIR] [--node-peer bench/node_peer.js] [--cases a,b,c,d,e,f]
//   transfer_bench wayfern-recv DIR | wayfern-send PORT FILE | wayfern-send-listen FILE |
//                  wayfern-recv-connect PORT DIR | tcp-recv DIR | tcp-send PORT FILE
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "platform/standard_dirs.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace wayfern;

namespace {

// Chunk size for every read and write in the raw TCP roles: 256 KiB on both sides, so the copy
// loops match.
constexpr size_t kIoBytes = 256 * 1024;

// Appends strerror text only when errno is nonzero, then exits with status 2; the orchestrator
// sees that nonzero wait status and marks the case as not intact.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "transfer_bench: %s%s%s\n", what.c_str(), errno ? ": " : "", errno ? std::strerror(errno) : "");
    std::exit(2);
}

// ---- Wayfern roles -------------------------------------------------------------------------
// The side that connects is the WebSocket client, which must mask what it sends (RFC 6455) while
// the listening side sends unmasked, so the direction can matter. The main cases let the
// connecting side send, as the Node case does. Both ends are the program's own listener and
// client (WsServer, WsClient).

// Calls `onOpen` with the connection once it is open: listening (after printing "PORT n") when
// `port` is 0, else connecting to 127.0.0.1:port.
void openConnection(QObject* owner, int port, std::function<void(ConnectionPtr)> onOpen)
{
    // Port 0 selects the listening side. The WsServer and its subscription live in a heap object
    // tied to `owner`, because this function returns long before a connection arrives.
    if (port == 0) {
        struct Listening {
            WsServer server;
            Subscription subscription;
        };
        auto* listening = new Listening;
        // The listener is freed when `owner` (the QCoreApplication) is destroyed at the end of the
        // role.
        QObject::connect(owner, &QObject::destroyed, [listening] { delete listening; });
        // Each accepted connection is handed to onOpen; the subscription must stay alive for the
        // server's stream to keep delivering.
        listening->subscription = listening->server.stream().listen([onOpen](const ConnectionPtr& c) { onOpen(c); });
        runDetached(
            [](WsServer& server) -> QCoro::Task<void> {
                // The orchestrator's portOf reads exactly this "PORT n" line through a pipe. The
                // fflush is needed because stdout is then fully buffered and the line would
                // otherwise stay in stdio's buffer.
                std::printf("PORT %d\n", co_await server.start());
                std::fflush(stdout);
            }(listening->server),
            QStringLiteral("bench listen"));
        return;
    }
    // The coroutine takes port and callback as parameters rather than captures, because parameters
    // are copied into the coroutine frame while a temporary lambda's captures are gone once it
    // suspends. A failed connect ends the loop with status 1, which the orchestrator reports as a
    // failed case.
    runDetached(
        [](int to, std::function<void(ConnectionPtr)> open) -> QCoro::Task<void> {
            try {
                open(co_await WsClient().connect(QStringLiteral("127.0.0.1"), to));
            } catch (const Error& e) {
                std::fprintf(stderr, "cannot connect: %s\n", e.what());
                QCoreApplication::exit(1);
            }
        }(port, std::move(onOpen)),
        QStringLiteral("bench connect"));
}

// Receives one file through the real TransferService and parser worker, prints "FILE path".
int wayfernReceive(int argc, char** argv, int port, const std::string& dir)
{
    // The standard dirs are built from the case directory given on the command line.
    QCoreApplication app(argc, argv);
    auto dirs = std::make_shared<SystemStandardDirs>(QString::fromStdString(dir));
    TransferService service(TransferService::Deps{dirs, nullptr});
    auto subscription = service.messageStream().listen([&](const TransferEvent& event) {
        // Only an incoming file event ends the role; outgoing entries are ignored. The flushed
        // "FILE path" line is what stops the orchestrator's clock, after which the service is
        // closed and the loop quits.
        if (const auto* file = std::get_if<FileEvent>(&event); file && !file->entry->isOutgoing) {
            std::printf("FILE %s\n", file->entry->path.toStdString().c_str());
            std::fflush(stdout);
            service.close();
            QCoreApplication::quit();
        }
    });
    // Holds the opened connection for as long as app.exec() runs.
    ConnectionPtr socket;
    openConnection(&app, port, [&](ConnectionPtr opened) {
        socket = opened;
        runDetached(service.connect(socket), QStringLiteral("bench connect"));
    });
    return app.exec();
}

// Sends one file through the real TransferService::sendFile; ends when the receiver closes.
int wayfernSend(int argc, char** argv, int port, const std::string& file)
{
    // The sender gets no case directory; it only reads the file named on its command line.
    QCoreApplication app(argc, argv);
    TransferService service(TransferService::Deps{defaultStandardDirs(), nullptr});
    ConnectionPtr socket;
    openConnection(&app, port, [&](ConnectionPtr opened) {
        socket = opened;
        // The sender process exits when its connection reports done. Since the receiver closes
        // after printing FILE, the sender's exit follows the receiver's.
        QObject::connect(socket.get(), &Connection::done, &app, &QCoreApplication::quit);
        runDetached(
            [](TransferService& s, ConnectionPtr c, QString path) -> QCoro::Task<void> {
                // The service is connected before sendFile is awaited. A send error exits with
                // status 1.
                co_await s.connect(c);
                try {
                    co_await s.sendFile(path);
                } catch (const Error& e) {
                    std::fprintf(stderr, "send failed: %s\n", e.what());
                    QCoreApplication::exit(1);
                }
            }(service, socket, QString::fromStdString(file)),
            QStringLiteral("bench send"));
    });
    return app.exec();
}

// ---- Raw TCP roles: the same copy with nothing but read and write --------------------------

int tcpRecv(const std::string& dir)
{
    // addr is zeroed, so its port is 0 and the kernel picks a free loopback port; getsockname
    // writes that port back into addr for the PORT line.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        die("tcp listen");
    }
    std::printf("PORT %u\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    // Accepts exactly one connection, then copies until the peer closes and read returns 0.
    const int conn = ::accept(listener, nullptr, nullptr);
    const std::string path = dir + "/tcp-received.bin";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (conn < 0 || out < 0) {
        die("tcp accept/open");
    }
    std::vector<char> buffer(kIoBytes);
    while (true) {
        const ssize_t got = ::read(conn, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than treated as failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            die("tcp read");
        }
        if (got == 0) {
            break;
        }
        // write may take fewer bytes than asked, so each chunk is written in a loop until all
        // `got` bytes are out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                die("file write");
            }
            done += put;
        }
    }
    ::close(out);
    // Printed only after the output file is closed, so the file is complete when the orchestrator
    // compares it.
    std::printf("FILE %s\n", path.c_str());
    return 0;
}

// Copies the file into the socket chunk by chunk; closing the socket at end of file is what gives
// the receiver its zero-length read.
int tcpSend(int port, const std::string& file)
{
    const int conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (conn < 0 || in < 0 || ::connect(conn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        die("tcp connect/open");
    }
    std::vector<char> buffer(kIoBytes);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            die("file read");
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(conn, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                die("tcp write");
            }
            done += put;
        }
    }
    ::close(conn);
    return 0;
}

// ---- Orchestrator ----------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    // Stays -1 when output was not captured, in which case the child writes to the orchestrator's
    // own stdout.
    int out = -1;  // read end of its standard output, or -1
};

// With capture, the pipe's write end is duplicated onto the child's stdout. Both pipe ends carry
// O_CLOEXEC, so the originals close at exec while the dup2 copy survives as stdout. The parent
// closes its write end so reads see end of file once the child exits.
Child spawn(const std::vector<std::string>& args, bool captureOutput)
{
    int fds[2] = {-1, -1};
    if (captureOutput && ::pipe2(fds, O_CLOEXEC) != 0) {
        die("pipe");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        die("fork");
    }
    if (pid == 0) {
        if (captureOutput) {
            ::dup2(fds[1], STDOUT_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips atexit handlers and the stdio buffers copied
        // from the parent.
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (captureOutput) {
        ::close(fds[1]);
    }
    return Child{pid, fds[0]};
}

// Reads one line from a child's output, waiting at most `timeoutMs`.
std::string readLine(int fd, int timeoutMs)
{
    // Reads one byte at a time so nothing past the newline is taken from the pipe. End of file or
    // a read error returns the partial line. A poll timeout or poll error ends the whole run, and
    // the timeout restarts for each byte.
    std::string line;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            die("child did not answer in time");
        }
        const ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) {
            return line;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

struct Side {
    double cpuSeconds = 0;
    double peakRssMiB = 0;
    int status = 0;
};

// wait4 blocks until that child exits and returns its own resource usage. Example: user 1.5 s plus
// system 0.25 s gives cpuSeconds 1.75; ru_maxrss 204800 KiB gives 200 MiB.
Side reap(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        die("wait4");
    }
    Side side;
    side.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    side.peakRssMiB = double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
    // Raw wait status: nonzero for a nonzero exit code or a death by signal.
    side.status = status;
    return side;
}

// Reads `a` in chunks of up to 4 MiB and pulls exactly as many bytes from `b`; any length or
// content mismatch gives false. At `a`'s end, `b` must also be at its end (a one-byte read returns
// 0), otherwise `b` is longer. A file that cannot be opened gives false.
bool sameBytes(const std::string& a, const std::string& b)
{
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(4 << 20), bb(4 << 20);
    while (same) {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = 0;
        while (nb < na) {
            const ssize_t got = ::read(fb, bb.data() + nb, size_t(na - nb));
            if (got <= 0) {
                break;
            }
            nb += got;
        }
        if (na < 0 || nb != na || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0) {
            same = false;
        } else if (na == 0) {
            char extra = 0;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    if (fa >= 0) {
        ::close(fa);
    }
    if (fb >= 0) {
        ::close(fb);
    }
    return same;
}

// Fills 4 MiB blocks (512Ki words of 8 bytes) with xorshift output from a fixed seed, so every run
// writes the same bytes. The last block is cut to fit: a 5 MiB file is written as 4 MiB, then 1
// MiB.
void makeSource(const std::string& path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        die("create " + path);
    }
    std::vector<uint64_t> block(512 * 1024);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < size;) {
        for (auto& word : block) {  // xorshift64: incompressible, and fast to make
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const size_t n = size_t(std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t)));
        if (::write(fd, block.data(), n) != ssize_t(n)) {
            die("write " + path);
        }
        written += n;
    }
    ::close(fd);
}

struct Result {
    std::string label;
    double mbPerSecond = 0;
    Side sender;
    Side receiver;
    bool intact = false;
};

// Node roles run the peer script under node; the program's own roles re-run this executable with a
// mode argument.
std::vector<std::string> role(const std::string& kind, const std::string& self, const std::string& nodePeer)
{
    if (kind == "node") {
        return {"node", nodePeer};
    }
    return {self};
}

// Starts the listening side first and hands its port to the other one.
Result runCase(const std::string& label, const std::string& senderKind, const std::string& receiverKind, bool senderListens,
               const std::string& self, const std::string& nodePeer, const std::string& dir, const std::string& source, uint64_t size)
{
    // One directory per case, named receiver-sender, for example "node-wayfern" for case d, with
    // "-reverse" added for case f.
    const std::string caseDir = dir + "/" + receiverKind + "-" + senderKind + (senderListens ? "-reverse" : "");
    ::mkdir(caseDir.c_str(), 0700);
    const auto command = [&](const std::string& kind, bool receiving, bool listening) {
        std::vector<std::string> args = role(kind, self, nodePeer);
        if (kind == "node") {
            args.push_back(receiving ? "recv" : "send");
        } else {
            // The suffix appears only when a side departs from the usual pairing of listening
            // receiver and connecting sender: listening receiver gives "wayfern-recv", connecting
            // sender gives "wayfern-send", listening sender gives "wayfern-send-listen",
            // connecting receiver gives "wayfern-recv-connect".
            args.push_back(kind + (receiving ? "-recv" : "-send") + (listening == receiving ? "" : listening ? "-listen" : "-connect"));
        }
        return args;
    };
    const auto withPort = [](std::vector<std::string> args, const std::string& port) {
        args.push_back(port);
        return args;
    };
    // Waits up to 20 s for the listening side's first line and returns the text after "PORT ". Any
    // other line ends the run.
    const auto portOf = [](int fd) {
        const std::string line = readLine(fd, 20000);
        if (line.rfind("PORT ", 0) != 0) {
            die("the listening side said \"" + line + "\" instead of its port");
        }
        return line.substr(5);
    };

    Child receiver;
    Child sender;
    std::chrono::steady_clock::time_point start;
    // The listening side is spawned first and its port awaited before the other side starts. The
    // clock starts just before the connecting side is spawned, so creating the source file and the
    // listener's startup are excluded, while the connector's start-up and handshake are included.
    if (!senderListens) {
        auto recvArgs = command(receiverKind, true, true);
        recvArgs.push_back(caseDir);
        receiver = spawn(recvArgs, true);
        const std::string port = portOf(receiver.out);
        auto sendArgs = withPort(command(senderKind, false, false), port);
        sendArgs.push_back(source);
        start = std::chrono::steady_clock::now();
        sender = spawn(sendArgs, false);
    } else {
        auto sendArgs = command(senderKind, false, true);
        sendArgs.push_back(source);
        // In the reverse case the sender's output is captured only to read its PORT line. The
        // receiver's output is captured in both cases for its FILE line.
        sender = spawn(sendArgs, true);
        const std::string port = portOf(sender.out);
        auto recvArgs = withPort(command(receiverKind, true, false), port);
        recvArgs.push_back(caseDir);
        start = std::chrono::steady_clock::now();
        receiver = spawn(recvArgs, true);
    }
    // The clock stops at the receiver's FILE line, waiting at most 10 minutes, before either child
    // is reaped.
    const std::string fileLine = readLine(receiver.out, 600000);
    const auto end = std::chrono::steady_clock::now();
    Result result;
    result.label = label;
    // The receiver is reaped first, since the sender exits only once the connection ends.
    result.receiver = reap(receiver.pid);
    result.sender = reap(sender.pid);
    ::close(receiver.out);
    if (sender.out >= 0) {
        ::close(sender.out);
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    // Decimal megabytes per second: 1073741824 bytes in 2.0 s gives about 536.9 MB/s.
    result.mbPerSecond = double(size) / seconds / 1e6;
    // Without a FILE line, `intact` stays false. The received copy is deleted after the comparison
    // so cases do not accumulate files on disk.
    if (fileLine.rfind("FILE ", 0) == 0) {
        const std::string received = fileLine.substr(5);
        result.intact = sameBytes(source, received);
        ::unlink(received.c_str());
    }
    // A nonzero status from either side fails the case even when the bytes matched.
    if (result.sender.status != 0 || result.receiver.status != 0) {
        std::fprintf(stderr, "%s: sender status %d, receiver status %d\n", label.c_str(), result.sender.status, result.receiver.status);
        result.intact = false;
    }
    return result;
}

// A number followed by an optional binary suffix K, M or G, so "1.5G" gives 1610612736. Lowercase
// or other suffixes, and values of 0 or less, end the run. Fractional bytes are truncated.
uint64_t parseSize(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit = end ? end : "";
    const std::map<std::string, double> units{{"", 1}, {"K", 1024}, {"M", 1024.0 * 1024}, {"G", 1024.0 * 1024 * 1024}};
    const auto it = units.find(unit);
    if (value <= 0 || it == units.end()) {
        die("bad size " + text);
    }
    return uint64_t(value * it->second);
}

// Options are read in pairs from argv[2]; a trailing key without a value is skipped by the loop
// condition. The defaults are 1 GiB and all six cases.
int run(int argc, char** argv)
{
    uint64_t size = 1ull << 30;
    std::string dir;
    std::string nodePeer;
    std::string cases = "a,b,c,d,e,f";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--size") {
            size = parseSize(argv[i + 1]);
        } else if (key == "--dir") {
            dir = argv[i + 1];
        } else if (key == "--node-peer") {
            nodePeer = argv[i + 1];
        } else if (key == "--cases") {
            cases = argv[i + 1];
        } else {
            die("unknown option " + key);
        }
    }
    std::string made;
    if (dir.empty()) {
        // `made` records that the directory was created here, so only that directory is deleted at
        // the end; a directory given with --dir is kept.
        char templ[] = "/var/tmp/wayfern-bench-XXXXXX";  // on disk, not a memory file system
        if (!::mkdtemp(templ)) {
            die("mkdtemp");
        }
        dir = made = templ;
    }
    char selfPath[4096] = {};
    // Re-running this same binary for the roles needs its own path. The size minus one keeps a
    // terminating zero, which readlink does not write.
    if (::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) {
        die("readlink /proc/self/exe");
    }
    const std::string self = selfPath;
    const std::string source = dir + "/source.bin";
    std::fprintf(stderr, "making a %.2f GiB source file in %s ...\n", double(size) / (1 << 30), dir.c_str());
    makeSource(source, size);

    struct Plan {
        char key;
        const char* label;
        const char* sender;
        const char* receiver;
        bool senderListens;
    };
    const Plan plans[] = {
        {'a', "a  Wayfern -> Wayfern", "wayfern", "wayfern", false},
        {'b', "b  raw TCP copy", "tcp", "tcp", false},
        {'c', "c  Node ws -> Node ws", "node", "node", false},
        {'d', "   Wayfern -> Node ws", "wayfern", "node", false},
        {'e', "   Node ws -> Wayfern", "node", "wayfern", false},
        {'f', "   Wayfern -> Wayfern *", "wayfern", "wayfern", true},
    };
    std::map<char, Result> results;
    for (const Plan& plan : plans) {
        // A case runs when its letter appears anywhere in --cases, so "ab" and "a,b" select the
        // same cases.
        if (cases.find(plan.key) == std::string::npos) {
            continue;
        }
        // Cases involving Node are skipped without a peer script and produce no row.
        if (std::string(plan.sender) == "node" || std::string(plan.receiver) == "node") {
            if (nodePeer.empty()) {
                std::fprintf(stderr, "skipping \"%s\": no --node-peer given\n", plan.label);
                continue;
            }
        }
        std::fprintf(stderr, "running %s ...\n", plan.label);
        results[plan.key] = runCase(plan.label, plan.sender, plan.receiver, plan.senderListens, self, nodePeer, dir, source, size);
    }
    ::unlink(source.c_str());
    if (!made.empty()) {
        ::system(("rm -rf '" + made + "'").c_str());
    }

    std::printf("\nTransfer of a %.2f GiB file over loopback, disk to disk (MB = 10^6 bytes)\n\n", double(size) / (1 << 30));
    std::printf("%-24s %9s   %12s %14s   %12s %14s   %s\n", "case", "MB/s", "send CPU s", "send peak MiB", "recv CPU s", "recv peak MiB",
                "output");
    bool allIntact = true;
    // Rows come out in key order a to f, whatever order the cases ran in.
    for (const auto& [key, r] : results) {
        std::printf("%-24s %9.0f   %12.2f %14.1f   %12.2f %14.1f   %s\n", r.label.c_str(), r.mbPerSecond, r.sender.cpuSeconds,
                    r.sender.peakRssMiB, r.receiver.cpuSeconds, r.receiver.peakRssMiB, r.intact ? "identical" : "DIFFERENT");
        allIntact = allIntact && r.intact;
    }
    std::printf("\nThe connecting side sends in every case but *, where the listening side sends: WebSocket\n"
                "clients must mask what they send, servers do not.\n\n");
    // Each ratio is printed only when both of its cases ran.
    if (results.count('a') && results.count('b')) {
        std::printf("a/b = %.2f   (Wayfern's share of the machine's raw loopback copy)\n", results['a'].mbPerSecond / results['b'].mbPerSecond);
    }
    if (results.count('a') && results.count('c')) {
        std::printf("a/c = %.2f   (Wayfern against Node ws with bufferutil)\n", results['a'].mbPerSecond / results['c'].mbPerSecond);
    }
    // Exits 1 when any case's copy differed or any child failed.
    return allIntact ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // With no argument the orchestrator runs. Every role needs its exact argument count, or it
    // falls through to the usage message and status 2.
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (mode == "run") {
        return run(argc, argv);
    }
    // Port 0 makes this receiver the listening side; the -connect form connects to the given port
    // instead.
    if (mode == "wayfern-recv" && argc == 3) {
        return wayfernReceive(argc, argv, 0, argv[2]);
    }
    if (mode == "wayfern-recv-connect" && argc == 4) {
        return wayfernReceive(argc, argv, std::atoi(argv[2]), argv[3]);
    }
    if (mode == "wayfern-send" && argc == 4) {
        return wayfernSend(argc, argv, std::atoi(argv[2]), argv[3]);
    }
    if (mode == "wayfern-send-listen" && argc == 3) {
        return wayfernSend(argc, argv, 0, argv[2]);
    }
    if (mode == "tcp-recv" && argc == 3) {
        return tcpRecv(argv[2]);
    }
    if (mode == "tcp-send" && argc == 4) {
        return tcpSend(std::atoi(argv[2]), argv[3]);
    }
    std::fprintf(stderr, "usage: transfer_bench run [--size 1G] [--dir DIR] [--node-peer FILE] [--cases a,b,c,d,e,f]\n");
    return 2;
}
