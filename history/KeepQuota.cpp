/*
 * Decides, line by line, whether others' lines are kept, using two token buckets checked in turn:
 * the participant's own, then everyone's. Lines refused are counted into runs, one per participant
 * plus one crowd run for lines everyone's bucket held. TakeQuiet or TakeAll later hands those runs
 * out and resets them. The participant table is bounded. When it is full, rested entries are
 * pruned; a newcomer that still finds no room is judged by everyone's bucket alone.
 */
#include "history/KeepQuota.h"

#include <algorithm>

namespace lanchat {

namespace {

// A crowd's line names at most this many senders; beyond, they are still counted as lines.
constexpr qsizetype kCrowdSendersCounted = 65'536;

constexpr double kMsPerMinute = 60'000;

}  // namespace

bool KeepQuota::Bucket::Take(const KeepRate& rate, qint64 nowMs) {
    Refill(rate, nowMs);
    if (tokens < 1) {
        return false;
    }
    tokens -= 1;
    return true;
}

void KeepQuota::Bucket::Refill(const KeepRate& rate, qint64 nowMs) {
    // Negative tokens mark a bucket never used, so a newcomer starts with the whole burst.
    if (tokens < 0) {
        tokens = static_cast<double>(rate.burst);
    } else {
        // A clock set back adds nothing.
        const auto elapsed = static_cast<double>(std::max<qint64>(nowMs - atMs, 0));
        // Example: perParticipant {100, 20}, a bucket at 0 tokens and 30000 ms since atMs gives
        // 30000 × 20 / 60000 = 10 tokens, capped at burst 100.
        tokens = std::min(tokens + elapsed * static_cast<double>(rate.perMinute) / kMsPerMinute,
                          static_cast<double>(rate.burst));
    }
    // Moved forward even when the refill was capped, so the next refill counts only the time since
    // this one.
    atMs = nowMs;
}

KeepQuota::KeepQuota(QuotaLimits limits) : limits_(limits) {}

const QByteArray& KeepQuota::About(const ShownLine& line) {
    return line.sender.isEmpty() ? line.about : line.sender;
}

ShownLine KeepQuota::Who(const ShownLine& line) {
    ShownLine who;
    who.sender = About(line);
    who.nickname = line.nickname;
    who.machineId = line.machineId;
    return who;
}

bool KeepQuota::Admit(const ShownLine& line, qint64 nowMs) {
    const QByteArray& about = About(line);
    if (about.isEmpty()) {
        return true;
    }
    auto participant = participants_.find(about);
    if (participant == participants_.end()) {
        // Pruning runs only when the table is full. If it is still full afterwards, participant
        // stays at end() and the line meets only everyone's rate.
        if (participants_.size() >= limits_.participantsFollowed) {
            ForgetRested(nowMs);
        }
        if (participants_.size() < limits_.participantsFollowed) {
            participant = participants_.insert(about, {});
        }
    }
    // The participant's bucket is tried first, so a participant over its own rate spends nothing
    // of everyone's.
    if (participant != participants_.end() &&
        !participant->bucket.Take(limits_.perParticipant, nowMs)) {
        Count(participant->run, line, nowMs);
        return false;
    }
    if (!everyone_.Take(limits_.everyone, nowMs)) {
        if (participant != participants_.end()) {
            // The participant's token was taken for a line that is not kept, so it is handed back;
            // the line is counted in the crowd's run instead.
            participant->bucket.tokens += 1;  // it was not used
        }
        Count(crowd_, line, nowMs);
        if (crowdSenders_.size() < kCrowdSendersCounted) {
            crowdSenders_.insert(about);
        }
        return false;
    }
    return true;
}

void KeepQuota::Count(Run& run, const ShownLine& line, qint64 nowMs) {
    // Post-increment: only the run's first line sets who and adds to counting_.
    if (run.lines++ == 0) {
        run.who = Who(line);
        ++counting_;
    }
    run.lastMs = nowMs;
}

void KeepQuota::ForgetRested(qint64 nowMs) {
    constexpr qint64 kForgetIntervalMs = 1000;
    // Runs at most once per second; a clock set back before forgotAtMs_ lets it run at once.
    if (forgotAtMs_ && nowMs >= *forgotAtMs_ && nowMs - *forgotAtMs_ < kForgetIntervalMs) {
        return;
    }
    forgotAtMs_ = nowMs;
    participants_.removeIf([&](QHash<QByteArray, Participant>::iterator participant) {
        Bucket& bucket = participant->bucket;
        bucket.Refill(limits_.perParticipant, nowMs);
        // An entry with no untold lines and a full bucket matches a fresh one, so forgetting it
        // changes no later decision.
        return participant->run.lines == 0 &&
               bucket.tokens >= static_cast<double>(limits_.perParticipant.burst);
    });
}

template <typename Quiet>
std::vector<KeepQuota::Untold> KeepQuota::Take(Quiet quiet) {
    std::vector<Untold> untold;
    for (Participant& participant : participants_) {
        if (participant.run.lines > 0 && quiet(participant.run)) {
            // A participant's run is told of with one sender; the crowd's run below gives its
            // count of senders in the same place.
            untold.push_back({std::move(participant.run.who), {participant.run.lines, 1}});
            participant.run = {};
            --counting_;
        }
    }
    // The same runs come out in the same order, whatever the table's.
    std::sort(untold.begin(), untold.end(),
              [](const Untold& a, const Untold& b) { return a.who.sender < b.who.sender; });
    if (crowd_.lines > 0 && quiet(crowd_)) {
        // Fits in qint32 because crowdSenders_ stops growing at kCrowdSendersCounted.
        const auto senders = static_cast<qint32>(crowdSenders_.size());
        // A crowd of one is that one participant.
        untold.push_back(
            {senders == 1 ? std::move(crowd_.who) : ShownLine(), {crowd_.lines, senders}});
        crowd_ = {};
        crowdSenders_.clear();
        --counting_;
    }
    return untold;
}

std::vector<KeepQuota::Untold> KeepQuota::TakeQuiet(qint64 nowMs) {
    return Take([&](const Run& run) {
        // Example: quietAfter 10000 ms, lastMs 5000 and nowMs 15000 give 10000 ≥ 10000, so the run
        // is taken. A clock earlier than lastMs also ends the run.
        return nowMs - run.lastMs >= limits_.quietAfter.count() || nowMs < run.lastMs;
    });
}

std::vector<KeepQuota::Untold> KeepQuota::TakeAll() {
    return Take([](const Run&) { return true; });
}

}  // namespace lanchat
