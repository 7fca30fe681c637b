#pragma once

// Reading the repository window's tree in tests: its view, its nodes and its text. A type's
// records are read the way the view reads them, when the test looks at them.

#include "repository/RepositoryModel.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

namespace RepositoryTree {

inline QTreeView *view(QWidget &window)
{
    return window.findChild<QTreeView *>(QStringLiteral("TreeView"));
}

inline QAbstractItemModel *model(QWidget &window)
{
    return view(window)->model();
}

inline QModelIndex root(QWidget &window)
{
    return model(window)->index(0, 0);
}

inline QString text(const QModelIndex &index)
{
    return index.data().toString();
}

inline QString picture(const QModelIndex &index)
{
    return index.data(RepositoryModel::PictureRole).toString();
}

// The children of a node, its records read first if they are not yet.
inline QModelIndexList children(const QModelIndex &node)
{
    QAbstractItemModel *model = const_cast<QAbstractItemModel *>(node.model());
    if (model->canFetchMore(node))
        model->fetchMore(node);
    QModelIndexList list;
    for (int i = 0; i < model->rowCount(node); ++i)
        list << model->index(i, 0, node);
    return list;
}

inline QStringList childTexts(const QModelIndex &node)
{
    QStringList texts;
    for (const QModelIndex &child : children(node))
        texts << text(child);
    return texts;
}

inline QModelIndex typeNode(QWidget &window, const QString &type)
{
    const QModelIndex top = root(window);
    const QAbstractItemModel *m = model(window);
    for (int i = 0; i < m->rowCount(top); ++i)
        if (text(m->index(i, 0, top)) == type)
            return m->index(i, 0, top);
    return {};
}

inline QModelIndex recordNode(QWidget &window, const QString &number)
{
    const QModelIndex top = root(window);
    const QAbstractItemModel *m = model(window);
    for (int i = 0; i < m->rowCount(top); ++i)
        for (const QModelIndex &record : children(m->index(i, 0, top)))
            if (text(record) == number)
                return record;
    return {};
}

// "type:records type:records" for the whole tree, records joined by commas.
inline QString treeText(QWidget &window)
{
    QStringList parts;
    const QModelIndex top = root(window);
    const QAbstractItemModel *m = model(window);
    for (int i = 0; i < m->rowCount(top); ++i) {
        const QModelIndex type = m->index(i, 0, top);
        parts << text(type) + QLatin1Char(':') + childTexts(type).join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace RepositoryTree
