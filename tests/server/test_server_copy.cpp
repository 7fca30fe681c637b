/*
 * Runs the shared register copy cases with a server register as the source and a TestRegister as
 * the target, once for each kind of concurrent write the cases list.
 */
#include "../data/RegisterCopyCases.h"
#include "TestServer.h"
#include "TestSupport.h"

class ServerCopyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
    }
    void cleanup() { Database::dropServerConnections(); }

    void copyIsOneMomentOfTheServer_data() { RegisterCopyCases::addRows(); }
    void copyIsOneMomentOfTheServer()
    {
        QFETCH(RegisterCopyCases::Writes, writes);
        ServerRegister source;
        TestRegister target;
        Database from = Database::open(source.path(), source.connectString());
        // A second handle on the source, so the writes do not go through the one being copied
        // from.
        Database writer = Database::open(source.path(), source.connectString());
        Database to = Database::open(target.path(), target.connectString());
        RegisterCopyCases::check(from, writer, to, writes);
    }
};

DOSSIVA_TEST(ServerCopyTest)
#include "test_server_copy.moc"
