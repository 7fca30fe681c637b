#pragma once

#include "data/Repository.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The repository tree behind the window's view: one root, the types in the order a Chinese
// reader expects, and under each type its records, read only when the view first opens
// the type. A record costs the tree one string.
class RepositoryModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    // Node kinds (KindRole); markers "Tessaro", "File", "SFile".
    enum NodeKind { RootNode = 1001, TypeNode = 1002, RecordNode = 1003 };
    static constexpr int MarkerRole = Qt::UserRole;
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int PictureRole = Qt::UserRole + 2; // the picture key shown
    static constexpr int KindRole = Qt::UserRole + 3;

    // Reads the records of a type; nothing when the register could not say (reported).
    using RecordReader = std::function<std::optional<QStringList>(const Repository::TypeEntry &)>;

    explicit RepositoryModel(QObject *parent = nullptr);
    ~RepositoryModel() override;

    void setRecordReader(RecordReader reader) { m_reader = std::move(reader); }

    // The tree of these types, sorted; every type node closed and unread. Without
    // types, the root alone.
    void reset(QList<Repository::TypeEntry> types);

    // Changes that keep what the rest of the tree holds. None of them touches the view's
    // state; the caller resets the view's look as a rebuild does (reshow()).
    void insertType(Repository::TypeEntry type);
    void removeType(const QString &name);
    void renameType(const QString &oldName, const QString &newName);
    // Takes a type's entry anew (after a write under it); its records are read again when
    // the view opens it.
    void replaceType(Repository::TypeEntry type);
    // Every node closed and the view told everything anew, with what the nodes hold kept.
    void reshow();

    QModelIndex rootIndex() const;
    QModelIndex typeIndex(const QString &name) const;
    int typeCount() const { return int(m_types.size()); }
    std::optional<Repository::TypeEntry> typeEntry(const QString &name) const;
    bool typeLoaded(const QString &name) const;
    // The number of records held in the tree (read types only).
    qsizetype loadedRecords() const;

    // The view's expansion, for the pictures.
    void setExpanded(const QModelIndex &index, bool expanded);


    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Type {
        Repository::TypeEntry entry;
        int row = 0;
        bool loaded = false;
        bool expanded = false;
        bool failed = false; // the last read failed: tried again when the type opens again
        QStringList records;
    };

    Type *typeOf(const QModelIndex &index) const;
    int insertionRow(const QString &name) const;
    void renumberFrom(int row);

    std::vector<std::unique_ptr<Type>> m_types;
    bool m_rootExpanded = false;
    char m_rootTag = 0; // the parent pointer of type indexes
    RecordReader m_reader;
};
