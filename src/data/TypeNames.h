#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// Finds a type by a record's type name as the register compares them (letter case aside).
class TypeNames {
public:
    void add(const QString &name, qint64 value)
    {
        m_exact.insert(name.toUtf8(), value);
        m_folded.insert(name.toCaseFolded(), value);
    }

    // The value of the type named by these UTF-8 bytes, -1 for none.
    qint64 find(QByteArrayView name) const
    {
        // The name as stored, the common case, costs no conversion.
        if (const auto e = m_exact.constFind(QByteArray::fromRawData(name.data(), name.size())); e != m_exact.constEnd())
            return e.value();
        const auto f = m_folded.constFind(QString::fromUtf8(name).toCaseFolded());
        return f != m_folded.constEnd() ? f.value() : -1;
    }

private:
    QHash<QByteArray, qint64> m_exact;
    QHash<QString, qint64> m_folded;
};
