#pragma once

#include "app/Windows.h"

#include <QMdiArea>
#include <QWidget>

#include <array>

// A main window reduced to what the repository window uses of it: the toolbar states,
// an inner-window area and the close request.
class FakeMainFrame final : public MainFrame {
public:
    FakeMainFrame()
    {
        m_toolbar.fill(false);
        for (int position : {1, 3, 11, 12})
            m_toolbar[position] = true;
        m_area.resize(900, 700);
        Windows::setMainFrame(this);
    }
    ~FakeMainFrame() override { Windows::setMainFrame(nullptr); }

    QWidget *widget() override { return &m_area; }
    QMdiArea *mdiArea() override { return &m_area; }
    void showStatusHint(const QString &text) override { statusHint = text; }
    void setToolbarEnabled(int position, bool enabled) override { m_toolbar.at(position) = enabled; }
    bool toolbarEnabled(int position) const override { return m_toolbar.at(position); }
    void setDesktopPicture(const QString &) override {}
    void setCompanyName(const QString &) override {}
    void setDatabasePathCaption(const QString &) override {}
    void requestClose() override { ++closeRequests; }
    void applyAuthority() override {}

    int closeRequests = 0;
    QString statusHint; // the last one shown

private:
    std::array<bool, 13> m_toolbar{};
    QMdiArea m_area;
};
