#pragma once

#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "app/Windows.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

// Bytes that are no format at all, the same on every run.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The ways a register file goes bad.
enum class Fault { RandomBytes, Truncated, OtherKey, NoTable, NoColumn, ReadOnly, Folder };
Q_DECLARE_METATYPE(Fault)

// Adds one row per fault to a _data function (column "fault").
inline void addFaultRows()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("random bytes") << Fault::RandomBytes;
    QTest::newRow("truncated") << Fault::Truncated;
    QTest::newRow("keyed with another password") << Fault::OtherKey;
    QTest::newRow("without a table") << Fault::NoTable;
    QTest::newRow("without a column") << Fault::NoColumn;
    QTest::newRow("read-only") << Fault::ReadOnly;
    QTest::newRow("a folder in its place") << Fault::Folder;
}

// A real register spoilt in one way. The table and the column are the ones the window
// under test reads; the read-only state is undone before the folder goes.
class BrokenRegister {
public:
    explicit BrokenRegister(Fault fault, const QString &table, const QStringList &columnSql)
    {
        reg.addType(QStringLiteral("合同"));
        reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"));
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = '青松')"));
        switch (fault) {
        case Fault::RandomBytes:
            QVERIFY(writeBytes(reg.path(), randomBytes(16384, 11)));
            break;
        case Fault::Truncated: {
            QFile file(reg.path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() / 2 + 100));
            break;
        }
        case Fault::OtherKey:
            // The windows hold a key the file was not made with.
            appState().ConnectString = ConnectString::make(QStringLiteral("another password"));
            break;
        case Fault::NoTable:
            rewrite({QStringLiteral(R"(DROP TABLE "%1")").arg(table)});
            break;
        case Fault::NoColumn:
            rewrite(columnSql);
            break;
        case Fault::ReadOnly:
            m_root = geteuid() == 0;
            if (m_root) {
                if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), reg.path()}) != 0)
                    QSKIP("cannot make the register read-only here");
                m_immutable = true;
            } else {
                QFile::setPermissions(reg.path(), QFile::ReadOwner);
                QFile::setPermissions(reg.folder(), QFile::ReadOwner | QFile::ExeOwner);
            }
            break;
        case Fault::Folder:
            QVERIFY(QFile::remove(reg.path()));
            QVERIFY(QDir().mkdir(reg.path()));
            break;
        }
    }
    ~BrokenRegister()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), reg.path()});
        QFile::setPermissions(reg.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    BrokenRegister(const BrokenRegister &) = delete;
    BrokenRegister &operator=(const BrokenRegister &) = delete;

    TestRegister reg;

private:
    // In one go, references unchecked: the register is no register between the statements.
    void rewrite(const QStringList &statements)
    {
        reg.craft(QStringLiteral("BEGIN; ") + statements.join(QStringLiteral("; ")) + QStringLiteral("; COMMIT"));
    }

    bool m_root = false;
    bool m_immutable = false;
};

// The sentence the windows show for a failure of this kind.
inline QString sentence(DatabaseError::Kind kind)
{
    return describe(DatabaseError(kind, QString()));
}

// The sentence a window must show when it opens the spoilt register ("" for none: it opens).
// A cut file is either unreadable with the key or a damaged register, as the cut falls.
inline QStringList openMessages(Fault fault)
{
    using Kind = DatabaseError::Kind;
    switch (fault) {
    case Fault::RandomBytes:
    case Fault::OtherKey:
        return {sentence(Kind::WrongPassword)};
    case Fault::Truncated:
        return {sentence(Kind::WrongPassword), sentence(Kind::NotARegister)};
    case Fault::NoTable:
        return {sentence(Kind::NotARegister)};
    case Fault::Folder:
        return {sentence(Kind::NotAFile)};
    case Fault::NoColumn:
        // A table of the register changed is not the register's own: refused at open.
        return {sentence(Kind::Foreign)};
    case Fault::ReadOnly:
        break;
    }
    return {};
}

// Expects one message whose text is one of `texts`.
inline void expectOneOf(ScriptedMessages &msgs, const QStringList &texts)
{
    msgs.expect([texts](const MessageBox::Message &m) {
        QVERIFY2(texts.contains(m.text), qPrintable(QStringLiteral("unexpected text: ") + m.text));
    });
}

// A main window reduced to what the inner windows use of it; records the pictures shown.
class StubFrame final : public MainFrame {
public:
    StubFrame()
    {
        m_area.resize(900, 700);
        Windows::setMainFrame(this);
    }
    ~StubFrame() override { Windows::setMainFrame(nullptr); }

    QWidget *widget() override { return &m_area; }
    QMdiArea *mdiArea() override { return &m_area; }
    void showStatusHint(const QString &) override {}
    void setToolbarEnabled(int, bool) override {}
    bool toolbarEnabled(int) const override { return true; }
    void setDesktopPicture(const QString &path) override { pictures << path; }
    void setCompanyName(const QString &name) override { names << name; }
    void setDatabasePathCaption(const QString &) override {}
    void requestClose() override {}
    void applyAuthority() override {}

    QStringList pictures;
    QStringList names;

private:
    QMdiArea m_area;
};

// Stands in for the repository window behind the add window.
class StubRepository final : public RepositoryWindow {
public:
    StubRepository() { Windows::setRepository(this); }
    ~StubRepository() override { Windows::setRepository(nullptr); }
    QWidget *widget() override { return &m_widget; }
    void cmdLoad_Click() override { ++rebuilds; }
    void addCommand() override {}
    void modifyCommand() override {}
    void deleteCommand() override {}
    void searchCommand() override {}
    QString detailField(int) const override { return {}; }
    int rebuilds = 0;

private:
    QWidget m_widget;
};
