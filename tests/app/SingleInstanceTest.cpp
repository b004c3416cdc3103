#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/SingleInstance.h"
#include "support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

TEST(SingleInstance, OneHolderAtATime) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock"_s);
    auto first = std::make_unique<SingleInstance>();
    SingleInstance second;
    ASSERT_TRUE(first->Acquire(path));
    EXPECT_FALSE(second.Acquire(path));
    first.reset();
    EXPECT_TRUE(second.Acquire(path));
}

TEST(SingleInstance, AKilledHolderFreesTheLock) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lock"_s);
    QProcess holder;
    holder.start(
        u"/usr/bin/python3"_s,
        {u"-c"_s,
         u"import fcntl,sys,time; f=open(sys.argv[1],'w'); fcntl.flock(f, fcntl.LOCK_EX); time.sleep(30)"_s,
         path});
    ASSERT_TRUE(holder.waitForStarted());
    SingleInstance probe;
    ASSERT_TRUE(testing::WaitUntil([&] {
        SingleInstance attempt;
        return !attempt.Acquire(path);
    }));
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(probe.Acquire(path));
}

TEST(SingleInstance, LockLivesInTheRuntimeFolder) {
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(SingleInstance::LockPath(), u"/run/user/4242/QTKPROVASIN.lock"_s);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(SingleInstance::LockPath().startsWith(u"/tmp/QTKPROVASIN-"_s));
}

}  // namespace
}  // namespace lanchat
