/*
 * Runs one shared check per data row, handing it two connections to the same source register, one
 * to a separate target, and the row's writes.
 */
#include "RegisterCopyCases.h"
#include "TestSupport.h"

class RegisterCopyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first row, so the timeout is set before any connection
    // here opens.
    void initTestCase() { Database::setBusyTimeout(200); }

    void copyIsOneMomentOfTheSource_data() { RegisterCopyCases::addRows(); }
    void copyIsOneMomentOfTheSource()
    {
        QFETCH(RegisterCopyCases::Writes, writes);
        // Declared before the connections: locals are destroyed in reverse order, so both
        // registers outlast the connections opened on their paths.
        TestRegister source;
        TestRegister target;
        Database from = Database::open(source.path(), source.connectString());
        Database writer = Database::open(source.path(), source.connectString());
        Database to = Database::open(target.path(), target.connectString());
        RegisterCopyCases::check(from, writer, to, writes);
    }
};

DOSSIVA_TEST(RegisterCopyTest)
#include "test_register_copy.moc"
