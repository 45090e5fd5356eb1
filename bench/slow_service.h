#pragma once
// A service that answers nothing for a while: a loopback listener that takes every connection,
// holds it unanswered for `hold_ms` and then closes it, so a client's request waits that long
// before it fails. The Release build has no scripted faults in evrelle-service; this stands in
// for a slowed service.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace evrelle::bench {

class SlowService {
public:
    explicit SlowService(int hold_ms) : hold_(hold_ms) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the slow service cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowService() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    SlowService(const SlowService&) = delete;
    SlowService& operator=(const SlowService&) = delete;

    int port() const { return port_; }
    int connections() const { return accepted_; }

private:
    using Clock = std::chrono::steady_clock;

    void run() {
        std::vector<std::pair<int, Clock::time_point>> held;
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) > 0) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    held.emplace_back(connection, Clock::now());
                    ++accepted_;
                }
            }
            const Clock::time_point now = Clock::now();
            std::erase_if(held, [&](const auto& entry) {
                if (now - entry.second < hold_) return false;
                ::close(entry.first);
                return true;
            });
        }
        for (const auto& entry : held) ::close(entry.first);
    }

    std::chrono::milliseconds hold_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace evrelle::bench
