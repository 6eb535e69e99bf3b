// frame_sender: sends a bounded number of non-IP frames on one interface from several threads
// with AF_PACKET sendmmsg, for the capture-throughput bench (tools/bench-capture.sh). It refuses
// every interface whose name does not start with the bench's prefix.
//   frame_sender INTERFACE FRAME-BYTES COUNT THREADS

#include "platform/unique_fd.h"

#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// Most messages one sendmmsg call carries; a worker's last batch may be smaller.
constexpr int kBatch = 256;
// Counted from one shared start and looked at between batches, so a worker finishes the call it is
// in before it stops.
constexpr auto kTimeLimit = std::chrono::seconds(120);
const char* const kPrefix = "tlb"; // the bench's own veth names
} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: frame_sender INTERFACE FRAME-BYTES COUNT THREADS\n");
        return 2;
    }
    const std::string name = argv[1];
    // Text that is not a number reads as 0, which the check below refuses for the size and the
    // count, while the thread count is raised to 1.
    const size_t size = std::strtoul(argv[2], nullptr, 10);
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const int threads = std::max(1, std::atoi(argv[4]));
    if (name.rfind(kPrefix, 0) != 0 || size < 14 || size > 1514 || count == 0) {
        std::fprintf(stderr, "frame_sender: only the bench's own %s* interfaces, 14..1514 bytes\n",
                     kPrefix);
        return 2;
    }
    const int ifindex = int(if_nametoindex(name.c_str()));
    if (ifindex == 0) {
        std::fprintf(stderr, "frame_sender: no interface %s\n", name.c_str());
        return 1;
    }

    std::atomic<uint64_t> sent{0};
    std::atomic<int> failures{0};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The first count % threads workers take one frame more, so the shares add up to count: 10
        // frames over 4 threads give 3, 3, 2 and 2.
        const uint64_t share = count / threads + (uint64_t(t) < count % threads ? 1 : 0);
        // t and share are copied because they change or end with each turn of the loop; what is
        // captured by reference lives until the joins below.
        workers.emplace_back([&, t, share] {
            // Protocol 0 makes this a send-only packet socket: the kernel queues no received
            // frames on it.
            const UniqueFd socketFd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
            const int fd = socketFd.get();
            sockaddr_ll to{};
            to.sll_family = AF_PACKET;
            to.sll_ifindex = ifindex;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ++failures;
                return;
            }
            // A non-IP frame (local experimental type) between two made-up stations.
            std::vector<uint8_t> frame(size, 0);
            // The last source byte is 0x10 + t, so each thread sends as a station of its own:
            // thread 3 ends in 0x13.
            const uint8_t head[14] = {0x02, 0,   0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, uint8_t(0x10 + t),
                                      0x88, 0xB5};
            std::memcpy(frame.data(), head, sizeof head);
            for (size_t i = 14; i < size; ++i)
                frame[i] = uint8_t(i);
            // All messages of a batch point at this one iovec. Sending only reads the frame, so
            // one copy per thread is enough.
            iovec iov{frame.data(), frame.size()};
            std::vector<mmsghdr> messages(kBatch);
            for (auto& m : messages) {
                m = {};
                m.msg_hdr.msg_iov = &iov;
                m.msg_hdr.msg_iovlen = 1;
            }
            uint64_t done = 0;
            while (done < share && std::chrono::steady_clock::now() - begin < kTimeLimit) {
                // A share of 600 goes out as batches of 256, 256 and 88.
                const unsigned want = unsigned(std::min<uint64_t>(kBatch, share - done));
                // The call may send fewer messages than asked. Only the number it returns is
                // added, and the next round asks for the rest.
                const int n = sendmmsg(fd, messages.data(), want, 0);
                if (n > 0)
                    done += uint64_t(n);
                else if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)
                    sched_yield();
                else {
                    // Any other error ends this worker only; what it sent before still goes into
                    // the total.
                    ++failures;
                    break;
                }
            }
            // Added once at the end, so the threads do not contend for the shared counter while
            // sending.
            sent += done;
        });
    }
    for (auto& w : workers)
        w.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("sent %llu frames of %zu bytes in %.2f s (%.2f M/s)\n",
                static_cast<unsigned long long>(sent.load()), size, seconds,
                double(sent.load()) / seconds / 1e6);
    // A worker stopped by the time limit is no failure; the printed count then shows fewer frames
    // than asked.
    return failures ? 1 : 0;
}
