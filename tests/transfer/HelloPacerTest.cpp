/*
 * Drives a HelloPacer on a fake clock through scripted timelines of room news, hellos and answers,
 * and compares the greetings it hands out and the waits it reports with an expected log. Play
 * turns each PacerStep into one pacer call at the step's time. It then drains TakeDue, as the
 * program's timer would, so every greeting is logged at the time of the step that made it due.
 * Crowd, Greeted and Join build long timelines and their logs from numbered members, so one case
 * can bring 150 addresses in a single minute. Each case is checked by its whole log, with its name
 * as the failure message.
 */
#include <gtest/gtest.h>

#include "support/FakeClock.h"
#include "transfer/HelloPacer.h"

namespace lanchat::transfer {
namespace {

// Milliseconds, as every PacerStep time is; kHour is 3600000, the figure that appears in the
// expected log lines.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

// Take and Next make no change to the pacer: Take only moves the clock, and Next also logs
// NextDueInMs. TakeDue is drained after every step either way.
enum class Event { Listed, Heard, Left, HelloFrom, AnswerFrom, Take, Next };

// What happens at a time (ms from the start): the room's news of a participant, a hello or an
// answer from it, or only a look at what is due (Take) or when the next is (Next).
struct PacerStep {
    qint64 atMs;
    Event event;
    QByteArray address;
};

QByteArray Member(int n) {
    return "10.9." + QByteArray::number(n / 250) + '.' + QByteArray::number(n % 250 + 1);
}

// Members first to first + count - 1, each with these events at this time, one after another.
std::vector<PacerStep> Crowd(qint64 atMs, int first, int count,
                             std::initializer_list<Event> events) {
    std::vector<PacerStep> steps;
    // All of one member's events come before the next member's, so each member is Listed before it
    // is Heard.
    for (int n = first; n < first + count; ++n) {
        for (const Event event : events) {
            steps.push_back({atMs, event, Member(n)});
        }
    }
    return steps;
}

// What the log shows for members first to first + count - 1 greeted at this time.
std::vector<QByteArray> Greeted(qint64 atMs, int first, int count, const char* greeting) {
    std::vector<QByteArray> log;
    for (int n = first; n < first + count; ++n) {
        // The same "ms address greeting" form that Play logs, so the lines compare equal.
        log.push_back(QByteArray::number(atMs) + ' ' + Member(n) + ' ' + greeting);
    }
    return log;
}

// Parts are appended in the order given, so an expected log can list the greetings in the order
// the pacer's queue should hand them out.
template <typename T>
std::vector<T> Join(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> joined;
    for (const std::vector<T>& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Plays the steps, asking after each what is due, as the program's timer does; the log has a
// line for each greeting ("ms address hello|answer") and each Next ("ms next ms|none").
std::vector<QByteArray> Play(const std::vector<PacerStep>& steps) {
    testing::FakeClock clock;
    const QDateTime start = clock.Now();
    HelloPacer pacer(clock);
    std::vector<QByteArray> log;
    for (const PacerStep& step : steps) {
        // The time is set from the start and not from the previous step, so atMs is absolute. The
        // cases list their steps in time order.
        clock.Set(start.addMSecs(step.atMs));
        // Every line this step logs carries the step's own time, greetings drained after it
        // included.
        const QByteArray at = QByteArray::number(step.atMs);
        switch (step.event) {
            case Event::Listed:
                pacer.Listed(step.address);
                break;
            case Event::Heard:
                pacer.Heard(step.address);
                break;
            case Event::Left:
                pacer.Left(step.address);
                break;
            case Event::HelloFrom:
                pacer.HelloFrom(step.address);
                break;
            case Event::AnswerFrom:
                pacer.AnswerFrom(step.address);
                break;
            case Event::Take:
                break;
            case Event::Next: {
                // A wait is logged as the number returned. In the crowd case, 100 greeted at 0
                // give "0 next 60000", and the same wait asked at 30000 gives "30000 next 30000".
                const std::optional<qint64> next = pacer.NextDueInMs();
                log.push_back(at + " next " + (next ? QByteArray::number(*next) : "none"));
                break;
            }
        }
        // Drained after the Next line is pushed, so at one step the reported wait comes before any
        // greetings taken there.
        for (const HelloPacer::Due& due : pacer.TakeDue()) {
            log.push_back(at + ' ' + due.address + ' ' +
                          (due.greeting == HelloPacer::Greeting::Hello ? "hello" : "answer"));
        }
    }
    return log;
}

// Fixed addresses for the small cases, kept outside Member's 10.9 range.
const QByteArray kAnn = "10.0.0.2";
const QByteArray kBob = "10.0.0.3";
const QByteArray kCid = "10.0.0.4";

struct PacerCase {
    const char* name;
    std::vector<PacerStep> steps;
    std::vector<QByteArray> log;
};

// In the crowd case, 150 members are listed and heard at 0: the first 100 are greeted at once,
// nothing comes at kMinute - 1, and the remaining 50 come at kMinute in the order they became due.
TEST(HelloPacer, GreetsWhenAndAsOftenAsTheRulesAllow) {
    const PacerCase cases[] = {
        {"a participant heard once gets nothing; its second packet makes it due",
         {{0, Event::Listed, kAnn},
          {0, Event::Next, {}},
          {9000, Event::Take, {}},
          {10000, Event::Heard, kAnn},
          {20000, Event::Heard, kAnn},
          {20000, Event::Next, {}}},
         {"0 next none", "10000 10.0.0.2 hello", "20000 next none"}},

        {"one hello an hour to an address, though it leaves and comes back",
         {{0, Event::Listed, kAnn},
          {0, Event::Heard, kAnn},
          {40000, Event::Left, kAnn},
          {50 * kMinute, Event::Listed, kAnn},
          {50 * kMinute, Event::Heard, kAnn},
          {55 * kMinute, Event::Left, kAnn},
          {kHour, Event::Listed, kAnn},
          {kHour, Event::Heard, kAnn}},
         {"0 10.0.0.2 hello", "3600000 10.0.0.2 hello"}},

        {"the hour runs from the last greeting, an answer too, while the address is away",
         {{0, Event::Listed, kAnn},
          {0, Event::HelloFrom, kAnn},
          {kMinute, Event::HelloFrom, kAnn},
          {2 * kMinute, Event::Left, kAnn},
          {kHour + 10000, Event::Take, {}},
          {kHour + 20000, Event::Listed, kAnn},
          {kHour + 20000, Event::Heard, kAnn},
          {kHour + kMinute, Event::Left, kAnn},
          {kHour + kMinute, Event::Listed, kAnn},
          {kHour + kMinute, Event::Heard, kAnn}},
         {"0 10.0.0.2 answer", "60000 10.0.0.2 answer", "3660000 10.0.0.2 hello"}},

        {"100 new addresses a minute, the rest in the order they became due",
         Join<PacerStep>(
             {Crowd(0, 0, 150, {Event::Listed, Event::Heard}),
              {{0, Event::Next, {}}, {30000, Event::Take, {}}, {30000, Event::Next, {}}},
              {{kMinute - 1, Event::Take, {}}, {kMinute, Event::Take, {}}}}),
         Join<QByteArray>({Greeted(0, 0, 100, "hello"),
                           {"0 next 60000", "30000 next 30000"},
                           Greeted(kMinute, 100, 50, "hello")})},

        {"answers to new addresses share the budget and the queue with hellos",
         Join<PacerStep>({Crowd(0, 0, 60, {Event::Listed, Event::Heard}),
                          Crowd(0, 60, 60, {Event::Listed, Event::HelloFrom}),
                          {{kMinute, Event::Take, {}}}}),
         Join<QByteArray>({Greeted(0, 0, 60, "hello"), Greeted(0, 60, 40, "answer"),
                           Greeted(kMinute, 100, 20, "answer")})},

        {"a participant that leaves before its turn is never greeted",
         Join<PacerStep>({Crowd(0, 0, 102, {Event::Listed, Event::Heard}),
                          {{35000, Event::Left, Member(100)}, {35000, Event::Next, {}}},
                          {{kMinute, Event::Take, {}}, {kMinute, Event::Next, {}}}}),
         Join<QByteArray>({Greeted(0, 0, 100, "hello"),
                           {"35000 next 25000"},
                           Greeted(kMinute, 101, 1, "hello"),
                           {"60000 next none"}})},

        {"a program that answered our hello within the minute is greeted at once, budget spent "
         "or not; an answer unasked or late proves nothing",
         Join<PacerStep>({{{0, Event::Listed, kAnn},
                           {0, Event::Heard, kAnn},
                           {0, Event::Listed, kCid},
                           {0, Event::Heard, kCid},
                           {1000, Event::AnswerFrom, kAnn},
                           {1000, Event::Listed, kBob},
                           {1000, Event::AnswerFrom, kBob},
                           {kMinute + 1, Event::AnswerFrom, kCid},
                           {kMinute + 1, Event::Left, kAnn},
                           {kMinute + 1, Event::Left, kBob},
                           {kMinute + 1, Event::Left, kCid}},
                          Crowd(kHour, 0, 100, {Event::Listed, Event::Heard}),
                          {{kHour, Event::Listed, kBob},
                           {kHour, Event::Heard, kBob},
                           {kHour, Event::Listed, kCid},
                           {kHour, Event::Heard, kCid},
                           {kHour, Event::Listed, kAnn},
                           {kHour, Event::Heard, kAnn},
                           {kHour + kMinute, Event::Take, {}}}}),
         Join<QByteArray>(
             {{"0 10.0.0.2 hello", "0 10.0.0.4 hello"},
              Greeted(kHour, 0, 100, "hello"),
              {"3600000 10.0.0.2 hello", "3660000 10.0.0.3 hello", "3660000 10.0.0.4 hello"}})},

        {"a hello is answered at once, then at most every 10 s, and no hello follows",
         {{0, Event::Listed, kAnn},
          {0, Event::HelloFrom, kAnn},
          {4000, Event::HelloFrom, kAnn},
          {4000, Event::HelloFrom, kAnn},
          {4000, Event::Next, {}},
          {9999, Event::Heard, kAnn},
          {10000, Event::Take, {}},
          {kMinute, Event::Heard, kAnn}},
         {"0 10.0.0.2 answer", "4000 next 6000", "10000 10.0.0.2 answer"}},

        {"a hello from a participant waiting for ours is answered in its place and turn",
         Join<PacerStep>({Crowd(0, 0, 100, {Event::Listed, Event::Heard}),
                          {{0, Event::Listed, kAnn},
                           {10000, Event::Heard, kAnn},
                           {20000, Event::Listed, kBob},
                           {20000, Event::Heard, kBob},
                           {30000, Event::HelloFrom, kAnn},
                           {kMinute, Event::Take, {}}}}),
         Join<QByteArray>(
             {Greeted(0, 0, 100, "hello"), {"60000 10.0.0.2 answer", "60000 10.0.0.3 hello"}})},

        {"hellos that cross: its answer to ours makes ours do for the answer it waits for",
         {{0, Event::Listed, kAnn},
          {0, Event::Heard, kAnn},
          {1000, Event::HelloFrom, kAnn},
          {2000, Event::AnswerFrom, kAnn},
          {kMinute, Event::Take, {}},
          {kMinute, Event::Next, {}}},
         {"0 10.0.0.2 hello", "60000 next none"}},

        {"news of an address the room never listed changes nothing",
         {{0, Event::Heard, kAnn}, {0, Event::HelloFrom, kAnn}, {0, Event::Next, {}}},
         {"0 next none"}},
    };
    // Play builds a new clock and pacer for each case, so no case sees another's state.
    for (const PacerCase& c : cases) {
        // EXPECT rather than ASSERT, so every case runs and each mismatch is reported under its
        // own name.
        EXPECT_EQ(Play(c.steps), c.log) << c.name;
    }
}

}  // namespace
}  // namespace lanchat::transfer
