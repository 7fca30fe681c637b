/*
 * Runs the test classes held by TestRegistry in one process. The temporary settings and the
 * platform are chosen before QApplication is made, then each factory's object is run and deleted
 * before the next one; the exit code is 0 only if every class passed.
 */
#include "TestSupport.h"

#include "app/SharedBehaviour.h"

#include <QApplication>
#include <QTest>

#include <memory>

TestRegistry &TestRegistry::instance()
{
    // Built at the first call, so a caller that runs during static initialisation finds it ready.
    static TestRegistry registry;
    return registry;
}

int TestRegistry::add(std::function<QObject *()> factory)
{
    m_factories.push_back(std::move(factory));
    return int(m_factories.size());
}

// Every test class of the subsystem's executable runs, one after another.
int main(int argc, char **argv)
{
    useTemporarySettings();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SharedBehaviour::install();
    answerStrayMessages();
    int failures = 0;
    for (const auto &factory : TestRegistry::instance().factories()) {
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
