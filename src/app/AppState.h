#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The search in force: a trimmed text and the Detail fields it is matched against.
struct SearchFilter {
    QString text;
    QStringList fields; // column names of Detail, in check-box order

    bool isEmpty() const { return text.isEmpty() || fields.isEmpty(); }
    void clear()
    {
        text.clear();
        fields.clear();
    }
};

// The one process-wide record through which windows hand values to each other.
// Only the user-interface thread touches it.
struct AppState {
    QString DatabasePath;
    QString AppFolder;
    QString CurrentOperator;
    QString CurrentAuthority;
    ::SearchFilter SearchFilter;
    QString CurrentType;
    QString CurrentRecordNo;
    QString CompanyName;
    QString ConnectString;
    bool RepositoryOpen = false;
    std::array<QString, 6> CompanyInfo;
    QString ScannedFilePath;

    static AppState &instance();
    // Back to the state the process starts with (for tests).
    static void reset();
};

inline AppState &appState()
{
    return AppState::instance();
}
