#pragma once

#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Windows.h"

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

// Stands in for the repository window: counts the rebuilds, shows a detail pane.
class FakeRepository final : public RepositoryWindow {
public:
    QWidget *widget() override { return &m_widget; }
    void cmdLoad_Click() override { ++rebuilds; }
    void addCommand() override {}
    void modifyCommand() override {}
    void deleteCommand() override {}
    void searchCommand() override {}
    QString detailField(int index) const override { return detail.value(index); }

    int rebuilds = 0;
    QStringList detail;

private:
    QWidget m_widget;
};

// A register with two types, the repository window open and a fresh settings folder.
struct RecordsFixture {
    TestRegister reg;
    FakeRepository repository;

    RecordsFixture()
    {
        clearSettings();
        reg.addType(QStringLiteral("合同"));
        reg.addType(QStringLiteral("Letters"));
        appState().CurrentType = QStringLiteral("合同");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        appState().RepositoryOpen = true;
        Windows::setRepository(&repository);
    }
    ~RecordsFixture()
    {
        Windows::setRepository(nullptr);
        AppState::reset();
    }

    // Every row of both tables, to tell whether the register changed at all.
    QStringList everything()
    {
        QStringList rows = reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
        rows << reg.column(QStringLiteral(
            R"(SELECT "档案号" || '|' || "文件名" || '|' || "文件说明" || '|' || "参考说明" || '|' || "Name" FROM "Detail" ORDER BY rowid)"));
        return rows;
    }
    QStringList numbers()
    {
        return reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail" ORDER BY rowid)"));
    }
};

// Lets the queued leave checks run.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
