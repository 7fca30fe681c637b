#pragma once

#include <QHash>
#include <QString>

// Finds a type by a record's type name as the register compares them (letter case aside),
// quickly for rows that come grouped by type.
class TypeNames {
public:
    void add(const QString &name, qint64 value)
    {
        m_exact.insert(name, value);
        m_folded.insert(name.toCaseFolded(), value);
    }

    // The value of the type, -1 for none.
    qint64 find(const QString &name)
    {
        if (m_first || name != m_last) {
            m_current = -1;
            if (const auto e = m_exact.constFind(name); e != m_exact.constEnd())
                m_current = e.value();
            else if (const auto f = m_folded.constFind(name.toCaseFolded()); f != m_folded.constEnd())
                m_current = f.value();
            m_last = name;
            m_first = false;
        }
        return m_current;
    }

private:
    QHash<QString, qint64> m_exact;
    QHash<QString, qint64> m_folded;
    QString m_last;
    qint64 m_current = -1;
    bool m_first = true;
};
