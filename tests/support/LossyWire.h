#pragma once

// The network of the in-process lossy runs: a datagram of any type sent on it may be lost (one
// in four), sent twice (one in ten) and arrives after a random delay, so that datagrams overtake
// each other; once made quiet it loses nothing and delays little.

#include <QtGlobal>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace lanchat::testing {

template <typename Datagram>
class LossyWire {
  public:
    explicit LossyWire(std::mt19937& random) : random_(random) {}

    void MakeQuiet() { lossy_ = false; }
    bool Lossy() const { return lossy_; }

    void Send(const Datagram& datagram, qint64 nowMs) {
        if (lossy_ && Chance(0.25)) {
            return;
        }
        const int copies = lossy_ && Chance(0.1) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            const qint64 delay = 1 + static_cast<qint64>(random_() % (lossy_ ? 400 : 50));
            inFlight_.emplace_back(nowMs + delay, datagram);
        }
    }

    // What arrived by now, in the order it arrived.
    std::vector<Datagram> Arrived(qint64 nowMs) {
        std::vector<std::pair<qint64, Datagram>> arrived;
        std::erase_if(inFlight_, [&](const auto& flight) {
            if (flight.first > nowMs) {
                return false;
            }
            arrived.push_back(flight);
            return true;
        });
        std::stable_sort(arrived.begin(), arrived.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Datagram> datagrams;
        for (auto& flight : arrived) {
            datagrams.push_back(std::move(flight.second));
        }
        return datagrams;
    }

  private:
    bool Chance(double probability) { return std::bernoulli_distribution(probability)(random_); }

    std::mt19937& random_;
    bool lossy_ = true;
    std::vector<std::pair<qint64, Datagram>> inFlight_;
};

}  // namespace lanchat::testing
