/*
 * Tests the single-instance lock. Acquire on a path returns kAcquired, kHeldElsewhere or kFailed,
 * and Problem gives the reason for a failure. The lock is freed when its holder object is
 * destroyed or its process dies. LockPath picks the runtime folder or a per-user folder under
 * /tmp, and PrivateFolderProblem creates that folder with mode 0700 or names why an existing path
 * is unfit. Cases that need another user's files use lchown to the user nobody, which only root
 * can do, and are skipped otherwise.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "app/SingleInstance.h"
#include "support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using Outcome = SingleInstance::Outcome;

TEST(SingleInstance, OneHolderAtATime) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock"_s);
    // Held through a unique_ptr so the first holder can be destroyed mid-test, which must release
    // the lock.
    auto first = std::make_unique<SingleInstance>();
    SingleInstance second;
    ASSERT_EQ(first->Acquire(path), Outcome::kAcquired);
    EXPECT_EQ(second.Acquire(path), Outcome::kHeldElsewhere);
    // A lock held elsewhere is an expected outcome, not a failure, so it leaves Problem empty.
    EXPECT_TRUE(second.Problem().isEmpty());
    first.reset();
    EXPECT_EQ(second.Acquire(path), Outcome::kAcquired);
}

TEST(SingleInstance, AKilledHolderFreesTheLock) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock"_s);
    QProcess holder;
    // The child process takes an exclusive flock on the path and sleeps 30 s, so Acquire must see
    // a flock held by another process as kHeldElsewhere.
    holder.start(
        u"/usr/bin/python3"_s,
        {u"-c"_s,
         u"import fcntl,sys,time; f=open(sys.argv[1],'w'); fcntl.flock(f, fcntl.LOCK_EX); time.sleep(30)"_s,
         path});
    ASSERT_TRUE(holder.waitForStarted());
    SingleInstance probe;
    // The process having started does not mean it holds the lock yet, so fresh objects retry until
    // one reports the lock as held.
    ASSERT_TRUE(testing::WaitUntil([&] {
        SingleInstance attempt;
        return attempt.Acquire(path) == Outcome::kHeldElsewhere;
    }));
    // Once the process is killed its flock goes with it, so the lock needs no cleanup before probe
    // acquires it.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(probe.Acquire(path), Outcome::kAcquired);
}

TEST(SingleInstance, LockLivesInTheRuntimeFolderElseInAFolderOfTheUsersOwn) {
    // These calls change the test process's own environment. With XDG_RUNTIME_DIR unset, the path
    // moves to /tmp under a folder named with the real user id.
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(SingleInstance::LockPath(), u"/run/user/4242/QTKPROVASIN.lock"_s);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::LockPath(), u"/tmp/lanchat-%1/QTKPROVASIN.lock"_s.arg(getuid()));
}

// The user nobody, to own what another user could have put in the way; only root can.
bool GiveToNobody(const QString& path) {
    const passwd* nobody = getpwnam("nobody");
    // lchown changes the owner of the path itself, even when it is a symbolic link. The check on
    // the effective uid makes the function return false for anyone but root, and callers then
    // skip.
    return geteuid() == 0 && nobody != nullptr &&
           ::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

TEST(SingleInstance, ThePrivateFolderIsMadeClosedAndAnythingElseIsNamed) {
    QTemporaryDir base;
    const QString folder = base.filePath(u"lanchat-1"_s);
    // The first call creates the folder; stat then confirms mode 0700, and a second call accepts
    // the folder as it now exists.
    EXPECT_EQ(SingleInstance::PrivateFolderProblem(folder), QString());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(SingleInstance::PrivateFolderProblem(folder), QString()) << "made already";

    struct Case {
        const char* what;
        std::function<bool(const QString&)> put;  // puts the unfit thing at the path
        QString problem;                          // what the reason says besides the path
    };
    const Case cases[] = {
        {"a link to our own folder", [&](const QString& path) { return QFile::link(folder, path); },
         u"符号链接"_s},
        {"a file", [](const QString& path) { return QFile(path).open(QIODevice::WriteOnly); },
         u"不是文件夹"_s},
        {"a folder open to others",
         [](const QString& path) {
             return ::mkdir(QFile::encodeName(path).constData(), 0755) == 0 &&
                    ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
         },
         u"权限 755"_s},
        {"another user's folder",
         [](const QString& path) {
             return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 && GiveToNobody(path);
         },
         u"属于另一个用户"_s},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own path under base, so one unfit thing never sits in the way of the
        // next.
        const QString path = base.filePath(u"unfit-%1"_s.arg(++number));
        if (!c.put(path)) {
            GTEST_LOG_(INFO) << "cannot put " << c.what << " in place here (needs root)";
            continue;
        }
        const QString problem = SingleInstance::PrivateFolderProblem(path);
        EXPECT_TRUE(problem.contains(path)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
    }
}

TEST(SingleInstance, ALockThatCannotBeMadeIsAFailureWithItsReason) {
    QTemporaryDir folder;
    // The parent folder "gone" does not exist, so the lock file cannot be made, and the reason
    // names the path.
    const QString missing = folder.filePath(u"gone/lock"_s);
    SingleInstance instance;
    EXPECT_EQ(instance.Acquire(missing), Outcome::kFailed);
    EXPECT_TRUE(instance.Problem().contains(missing)) << instance.Problem().toStdString();

    const QString foreign = folder.filePath(u"lock"_s);
    ASSERT_TRUE(QFile(foreign).open(QIODevice::WriteOnly));
    // The skip comes only after the missing-folder half has been checked, so that half runs
    // without root as well.
    if (!GiveToNobody(foreign)) {
        GTEST_SKIP() << "only root can give the lock file to another user";
    }
    SingleInstance lockedOut;
    EXPECT_EQ(lockedOut.Acquire(foreign), Outcome::kFailed);
    EXPECT_TRUE(lockedOut.Problem().contains(u"属于另一个用户"_s))
        << lockedOut.Problem().toStdString();
}

}  // namespace
}  // namespace lanchat
