/*
 * Presents the repository as a tree of three levels: one fixed root, the types in the order of
 * Repository::typeBefore, and under each type its records, read through m_reader on the first
 * fetchMore. The internal pointer tells an index's level: null for the root, the address of
 * m_rootTag for a type, the owning Type for a record. Each Type keeps its own row so that parent
 * needs no search, which is why inserting and removing renumber the rows. Types are found by their
 * exact name.
 */
#include "repository/RepositoryModel.h"

#include <QHash>
#include <QIcon>

#include <algorithm>

namespace {

const QString RootText = QStringLiteral("档案仓库");
const QString RootMarker = QStringLiteral("Tessaro");
const QString TypeMarker = QStringLiteral("File");
const QString RecordMarker = QStringLiteral("SFile");

// imlSmallIcons: the five tree pictures by key.
const QIcon &smallIcon(const QString &key)
{
    // Each icon is made on first use. The returned reference points into the hash, so it should be
    // used before the next call can insert another.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(key);
    if (it == icons.end())
        it = icons.insert(key, QIcon(QStringLiteral(":/repository/%1.svg").arg(key)));
    return it.value();
}

} // namespace

RepositoryModel::RepositoryModel(QObject *parent) : QAbstractItemModel(parent) {}

RepositoryModel::~RepositoryModel() = default;

void RepositoryModel::reset(QList<Repository::TypeEntry> types)
{
    // insertionRow searches by halves and relies on this order; names that rank equal keep the
    // order they came in.
    std::stable_sort(types.begin(), types.end(), [](const Repository::TypeEntry &a, const Repository::TypeEntry &b) {
        return Repository::typeBefore(a.name, b.name);
    });
    beginResetModel();
    // The old tree goes before the new one is laid out: never two trees at once.
    m_types.clear();
    m_types.reserve(size_t(types.size()));
    for (Repository::TypeEntry &entry : types) {
        auto type = std::make_unique<Type>();
        type->entry = std::move(entry);
        type->row = int(m_types.size());
        m_types.push_back(std::move(type));
    }
    // Views drop their open branches on a reset, so the root starts with its closed picture.
    m_rootExpanded = false;
    endResetModel();
}

// Gives the first row whose name does not come before the new one, or the end. With A and C
// present in that order, B gets row 1.
int RepositoryModel::insertionRow(const QString &name) const
{
    const auto at = std::lower_bound(m_types.begin(), m_types.end(), name,
                                     [](const std::unique_ptr<Type> &type, const QString &value) {
                                         return Repository::typeBefore(type->entry.name, value);
                                     });
    return int(at - m_types.begin());
}

// parent builds its answer from the stored row, so a stale number would put records under the
// wrong type. It has to run before the end call that lets views ask again.
void RepositoryModel::renumberFrom(int row)
{
    for (size_t i = size_t(row); i < m_types.size(); ++i)
        m_types[i]->row = int(i);
}

void RepositoryModel::insertType(Repository::TypeEntry entry)
{
    // Worked out before entry is moved from, and announced before the list changes.
    const int row = insertionRow(entry.name);
    beginInsertRows(rootIndex(), row, row);
    auto type = std::make_unique<Type>();
    type->entry = std::move(entry);
    m_types.insert(m_types.begin() + row, std::move(type));
    // The new type sits at this row, so it gets its own number here too.
    renumberFrom(row);
    endInsertRows();
}

void RepositoryModel::removeType(const QString &name)
{
    const QModelIndex index = typeIndex(name);
    if (!index.isValid())
        return;
    const int row = index.row();
    beginRemoveRows(rootIndex(), row, row);
    // This frees the Type that its records' indexes point to; the removal must therefore be
    // announced before it and completed after it.
    m_types.erase(m_types.begin() + row);
    renumberFrom(row);
    endRemoveRows();
}

void RepositoryModel::renameType(const QString &oldName, const QString &newName)
{
    const QModelIndex index = typeIndex(oldName);
    if (!index.isValid())
        return;
    // Out and in again at its new place, with the records it holds.
    const int row = index.row();
    beginRemoveRows(rootIndex(), row, row);
    std::unique_ptr<Type> type = std::move(m_types[size_t(row)]);
    m_types.erase(m_types.begin() + row);
    renumberFrom(row);
    endRemoveRows();
    // The name changes while the type is outside the list, which stays sorted throughout. The new
    // row is counted without it: renaming A to D among A, B and C leaves B and C, so D goes to row
    // 2.
    type->entry.name = newName;
    const int to = insertionRow(newName);
    beginInsertRows(rootIndex(), to, to);
    m_types.insert(m_types.begin() + to, std::move(type));
    renumberFrom(to);
    endInsertRows();
}

// The type keeps its row, since it is found under the name the new entry carries. Its records are
// dropped and read again when the type is next fetched.
void RepositoryModel::replaceType(Repository::TypeEntry entry)
{
    const QModelIndex index = typeIndex(entry.name);
    if (!index.isValid())
        return;
    Type *type = m_types[size_t(index.row())].get();
    // An empty list must skip this: its last row would be -1, which is no valid range to announce.
    if (!type->records.isEmpty()) {
        beginRemoveRows(index, 0, int(type->records.size()) - 1);
        type->records.clear();
        endRemoveRows();
    }
    type->loaded = false;
    type->failed = false;
    type->entry = std::move(entry);
    Q_EMIT dataChanged(index, index);
}

// Makes the views start over with everything closed while the types and the records already read
// are kept.
void RepositoryModel::reshow()
{
    beginResetModel();
    m_rootExpanded = false;
    for (const std::unique_ptr<Type> &type : m_types)
        type->expanded = false;
    endResetModel();
}

QModelIndex RepositoryModel::rootIndex() const
{
    return createIndex(0, 0, nullptr);
}

QModelIndex RepositoryModel::typeIndex(const QString &name) const
{
    // Only the tag's address matters, as the mark of a type's index; its content is not used here.
    for (const std::unique_ptr<Type> &type : m_types)
        if (type->entry.name == name)
            return createIndex(type->row, 0, const_cast<char *>(&m_rootTag));
    return {};
}

std::optional<Repository::TypeEntry> RepositoryModel::typeEntry(const QString &name) const
{
    const QModelIndex index = typeIndex(name);
    if (!index.isValid())
        return std::nullopt;
    return m_types[size_t(index.row())]->entry;
}

bool RepositoryModel::typeLoaded(const QString &name) const
{
    const QModelIndex index = typeIndex(name);
    return index.isValid() && m_types[size_t(index.row())]->loaded;
}

// Types not read yet count as zero, so this is not the number of records in the register.
qsizetype RepositoryModel::loadedRecords() const
{
    qsizetype count = 0;
    for (const std::unique_ptr<Type> &type : m_types)
        count += type->records.size();
    return count;
}

RepositoryModel::Type *RepositoryModel::typeOf(const QModelIndex &index) const
{
    // A type's index has the root's tag as its parent pointer; a record's, its type.
    if (!index.isValid() || index.internalPointer() != &m_rootTag)
        return nullptr;
    return m_types[size_t(index.row())].get();
}

void RepositoryModel::setExpanded(const QModelIndex &index, bool expanded)
{
    if (index == rootIndex())
        m_rootExpanded = expanded;
    else if (Type *type = typeOf(index)) {
        type->expanded = expanded;
        // Closing clears the failure, which lets canFetchMore offer another read at the next
        // opening.
        if (!expanded)
            type->failed = false;
    } else
        return;
    // Only the picture depends on being open, so views need not fetch the text again.
    Q_EMIT dataChanged(index, index, {Qt::DecorationRole, PictureRole});
}

QModelIndex RepositoryModel::index(int row, int column, const QModelIndex &parent) const
{
    // Negative rows have to be refused here: in the record branch below, -1 would pass the
    // comparison with the size.
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? rootIndex() : QModelIndex();
    if (parent == rootIndex())
        return size_t(row) < m_types.size() ? createIndex(row, 0, const_cast<char *>(&m_rootTag)) : QModelIndex();
    if (Type *type = typeOf(parent))
        return row < type->records.size() ? createIndex(row, 0, type) : QModelIndex();
    return {};
}

QModelIndex RepositoryModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalPointer() == nullptr)
        return {};
    if (child.internalPointer() == &m_rootTag)
        return rootIndex();
    const auto *type = static_cast<const Type *>(child.internalPointer());
    // Any record of the type at row 2 gets the index of row 2 with the root's tag, the same one
    // typeIndex gives.
    return createIndex(type->row, 0, const_cast<char *>(&m_rootTag));
}

int RepositoryModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    if (parent == rootIndex())
        return int(m_types.size());
    if (const Type *type = typeOf(parent))
        return int(type->records.size());
    return 0;
}

int RepositoryModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool RepositoryModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    if (parent == rootIndex())
        return !m_types.empty();
    // Until the records are read, the entry's flag answers, so a view can offer to open the type
    // although rowCount is still 0. Afterwards the list itself decides.
    if (const Type *type = typeOf(parent))
        return type->loaded ? !type->records.isEmpty() : type->entry.hasRecords;
    return false;
}

bool RepositoryModel::canFetchMore(const QModelIndex &parent) const
{
    const Type *type = typeOf(parent);
    // Without the test of failed, a view could ask again and again while the type stays open,
    // running into the same failure each time.
    return type && !type->loaded && !type->failed && type->entry.hasRecords;
}

void RepositoryModel::fetchMore(const QModelIndex &parent)
{
    Type *type = typeOf(parent);
    if (!type || type->loaded || !m_reader)
        return;
    // No value means the read failed; an empty list means it succeeded and found nothing. Only the
    // second marks the type as loaded.
    std::optional<QStringList> records = m_reader(type->entry);
    if (!records) {
        type->failed = true; // reported once; opening the type again tries again
        return;
    }
    // Set before the rows are announced, so a view asking during the insertion is not told to
    // fetch again.
    type->loaded = true;
    if (records->isEmpty()) {
        // Gone meanwhile: the type shows as one without records.
        Q_EMIT layoutAboutToBeChanged();
        // No row was added, so no insert signal tells the views that hasChildren has turned false;
        // the layout signals make them look again.
        Q_EMIT layoutChanged();
        return;
    }
    beginInsertRows(parent, 0, int(records->size()) - 1);
    type->records = std::move(*records);
    endInsertRows();
}

QVariant RepositoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    QString text, key, marker, picture;
    NodeKind kind;
    if (index == rootIndex()) {
        kind = RootNode;
        text = RootText;
        marker = RootMarker;
        picture = m_rootExpanded ? QStringLiteral("Open") : QStringLiteral("Closed");
    } else if (const Type *type = typeOf(index)) {
        kind = TypeNode;
        text = key = type->entry.name;
        marker = TypeMarker;
        // A type without records cannot open and keeps its closed picture.
        picture = type->expanded && type->loaded && !type->records.isEmpty() ? QStringLiteral("SOpen")
                                                                               : QStringLiteral("SClosed");
    } else {
        // Neither root nor type, so the internal pointer is the Type that owns the record.
        const auto *owner = static_cast<const Type *>(index.internalPointer());
        // An index kept from before the records were dropped may lie past the end of the list.
        if (index.row() >= owner->records.size())
            return {};
        kind = RecordNode;
        text = key = owner->records.at(index.row());
        marker = RecordMarker;
        picture = QStringLiteral("File");
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text;
    case Qt::DecorationRole:
        return smallIcon(picture);
    case KeyRole:
        // The root answers with an empty QVariant, since it stands for no type or record.
        return kind == RootNode ? QVariant() : QVariant(key);
    case MarkerRole:
        return marker;
    case PictureRole:
        return picture;
    case KindRole:
        return int(kind);
    default:
        return {};
    }
}

Qt::ItemFlags RepositoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Any other pointer is a Type, which marks a record; the flag spares views from asking it for
    // children.
    if (index.internalPointer() != nullptr && index.internalPointer() != &m_rootTag)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}
