#pragma once

// How much of what others say the history keeps, so that a flood cannot fill the disk or push
// out the user's older lines. Like journald's rate limit: each participant's lines, and all
// participants' together, are kept up to a burst and then at a steady rate; the rest are
// shown as always but only counted, and once such a run has been quiet for a while one line
// of the history tells how many were not kept. A notice that someone joined or left counts
// against that participant. The user's own lines and the program's own notices are not
// judged here.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <chrono>
#include <optional>
#include <vector>

#include "chat/ShownLineLog.h"
#include "history/HistoryLine.h"

namespace lanchat {

// Lines let through at once, and then so many a minute.
struct KeepRate {
    qint64 burst = 0;
    qint64 perMinute = 0;
};

struct QuotaLimits {
    KeepRate perParticipant{100, 20};
    // A crowd of forged participants, each within its own rate, is held here.
    KeepRate everyone{1000, 60};
    // A run of lines not kept is told of once none has been added to it for this long.
    std::chrono::milliseconds quietAfter{10'000};
    // Participants followed one by one; beyond them, lines are held by everyone's rate only.
    qsizetype participantsFollowed = 20'000;
};

class KeepQuota {
  public:
    // A run of lines not kept: who sent them (a participant's address, nickname and machine;
    // nothing when several did) and how many.
    struct Untold {
        ShownLine who;
        NotKept notKept;
    };

    explicit KeepQuota(QuotaLimits limits = {});

    // Whether to keep the line, seen at nowMs (any clock in milliseconds); a line not kept
    // is counted. Lines about no participant are always kept.
    bool Admit(const ShownLine& line, qint64 nowMs);

    // The runs quiet since quietAfter (all of them when closing), each counted once.
    std::vector<Untold> TakeQuiet(qint64 nowMs);
    std::vector<Untold> TakeAll();

    // Lines are counted that are not yet told of.
    bool Counting() const { return counting_ > 0; }

  private:
    struct Bucket {
        double tokens = -1;  // below zero: full, not yet used
        qint64 atMs = 0;

        // Takes one line's worth if there is one.
        bool Take(const KeepRate& rate, qint64 nowMs);
        void Refill(const KeepRate& rate, qint64 nowMs);
    };
    // Lines counted and not yet told of.
    struct Run {
        qint64 lines = 0;
        qint64 lastMs = 0;
        ShownLine who;
    };
    struct Participant {
        Bucket bucket;
        Run run;
    };

    // The address a line is about: its sender's, or that of whom a notice tells.
    static const QByteArray& About(const ShownLine& line);
    static ShownLine Who(const ShownLine& line);
    // Counts the line in the run; the run's first line names who sent it.
    void Count(Run& run, const ShownLine& line, qint64 nowMs);
    // Forgets the participants whose bucket is full again and who have nothing untold; at
    // most once a second, as it reads them all.
    void ForgetRested(qint64 nowMs);
    // Takes the runs the filter picks.
    template <typename Quiet>
    std::vector<Untold> Take(Quiet quiet);

    const QuotaLimits limits_;
    QHash<QByteArray, Participant> participants_;
    Bucket everyone_;
    Run crowd_;  // lines everyone's rate held
    // Senders in the crowd's run; counted up to a bound, as a crowd may be forged at will.
    QSet<QByteArray> crowdSenders_;
    qint64 counting_ = 0;  // runs with lines counted
    std::optional<qint64> forgotAtMs_;
};

}  // namespace lanchat
