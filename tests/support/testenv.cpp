/*
 * Implements the shared test helpers. isIsolated checks that HOME and the temporary directory both
 * lie under the sandbox path named by the environment. binDir takes the binary folder from the
 * environment, or else the test program's own folder. handlePosted turns the event loop until a
 * self-reposting marker has run the given number of rounds.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <functional>
#include <memory>

bool TestEnv::isIsolated()
{
    const QString sandbox = qEnvironmentVariable("SPOOLBOX_TEST_SANDBOX");
    // Without the variable the test counts as not isolated, since an empty prefix would match
    // every path.
    if (sandbox.isEmpty())
        return false;
    return QDir::homePath().startsWith(sandbox) && QDir::tempPath().startsWith(sandbox);
}

QString TestEnv::binDir()
{
    const QString fromEnv = qEnvironmentVariable("SPOOLBOX_BIN_DIR");
    return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv;
}

QString TestEnv::binary(const QString& name)
{
    return binDir() + QLatin1Char('/') + name;
}

bool TestEnv::handlePosted(int rounds)
{
    // A marker posted behind everything already queued posts itself again until
    // the rounds are done; queued calls run in the order they were posted.
    const auto left = std::make_shared<int>(rounds);
    // The lambda reaches itself only through a weak pointer. A shared capture would form a cycle,
    // and once this function returns (even on time-out), a late run finds nothing to post again.
    const auto mark = std::make_shared<std::function<void()>>();
    *mark = [left, weak = std::weak_ptr<std::function<void()>>(mark)] {
        if (--*left > 0)
            if (const auto again = weak.lock())
                QMetaObject::invokeMethod(QCoreApplication::instance(), *again, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), *mark, Qt::QueuedConnection);
    // With rounds 2, left drops to 1 on the first run, which reposts, and to 0 on the second,
    // which ends the wait.
    return QTest::qWaitFor([left] { return *left <= 0; }, settleTimeoutMs);
}
