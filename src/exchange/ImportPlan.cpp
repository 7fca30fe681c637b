/*
 * Judges imported sheets before anything is written: guess proposes which column feeds which
 * field, make sorts the rows into accepted and refused, and batch later replays the accepted ones
 * as records. A Plan holds row positions and type indexes rather than cell texts, so batch needs
 * the same sheet and mapping that make was given. makeWhole does this for an older register's four
 * tables, sending Detail through make once the Catalog types are known. Bad data ends up as a
 * refusal or a problem text, while cancelling is thrown.
 */
#include "exchange/ImportPlan.h"

#include "accounts/AuthorityLevel.h"
#include "app/TextLimit.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace ImportPlan {

namespace {

const QChar Apostrophe = QLatin1Char('\'');

QString folded(const QString &text)
{
    return text.toCaseFolded();
}

// The first matching column wins. The -1 for no match is also Mapping's mark for a field without a
// column, so makeWhole can store the result as it is.
int columnIndex(const QStringList &header, const QString &name)
{
    for (int c = 0; c < header.size(); ++c)
        if (header[c].trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Header names per field, the register's own first.
const std::array<QStringList, FieldCount> &headerNames()
{
    static const std::array<QStringList, FieldCount> names = {
        QStringList{QStringLiteral("档案类型"), QStringLiteral("类型"), QStringLiteral("档案类别"),
                    QStringLiteral("类别"), QStringLiteral("Name"), QStringLiteral("type")},
        QStringList{QStringLiteral("档案号"), QStringLiteral("档案名"), QStringLiteral("档案名称"),
                    QStringLiteral("档案编号"), QStringLiteral("档号"), QStringLiteral("number")},
        QStringList{QStringLiteral("文件名"), QStringLiteral("文件名称"), QStringLiteral("文件"),
                    QStringLiteral("file"), QStringLiteral("file name")},
        QStringList{QStringLiteral("文件说明"), QStringLiteral("档案说明"), QStringLiteral("说明"),
                    QStringLiteral("描述"), QStringLiteral("description")},
        QStringList{QStringLiteral("参考说明"), QStringLiteral("备注"), QStringLiteral("参考"),
                    QStringLiteral("notes")},
    };
    return names;
}

// The checks every field of a row gets: apostrophe and length.
void checkText(const QString &text, int field, QStringList &reasons)
{
    // Both tests run, so one text can add two reasons: a 参考说明 of 51 characters with an apostrophe
    // in it gets both.
    if (text.contains(Apostrophe))
        reasons << QStringLiteral("%1含有特殊字符<'>").arg(fieldName(field));
    if (TextLimit::characters(text) > fieldLimit(field))
        reasons << QStringLiteral("%1超过%2个字符").arg(fieldName(field)).arg(fieldLimit(field));
}

// Why a type name cannot be stored, or nothing.
QString typeNameProblem(const QString &name)
{
    // Only the first problem found is returned. Callers trim the name beforehand; a name of
    // nothing but blanks would otherwise get past this test.
    if (name.isEmpty())
        return QStringLiteral("档案类型为空");
    if (name.contains(Apostrophe))
        return QStringLiteral("档案类型含有特殊字符<'>");
    if (TextLimit::characters(name) > fieldLimit(TypeField))
        return QStringLiteral("档案类型超过%1个字符").arg(fieldLimit(TypeField));
    return {};
}

} // namespace

QString fieldName(int field)
{
    static const std::array<QString, FieldCount> names = {QStringLiteral("档案类型"), QStringLiteral("档案号"),
                                                          QStringLiteral("文件名"), QStringLiteral("文件说明"),
                                                          QStringLiteral("参考说明")};
    // at() throws std::out_of_range for a field outside 0 to 4 instead of reading past the array.
    return names.at(size_t(field));
}

int fieldLimit(int field)
{
    // Indexed by Field, so the order must follow that enum.
    static const std::array<int, FieldCount> limits = {25, 50, 50, 100, 50};
    return limits.at(size_t(field));
}

// Candidates are tried in list order, and for each one the header is searched from the left, so a
// name's rank beats its position: with the header 类型, 档案类型 the type comes from column 1, not
// column 0. A field without a match stays at -1, and make decides whether the import can do
// without it.
Mapping guess(const QStringList &header)
{
    Mapping mapping;
    const auto &names = headerNames();
    // The most specific names first: a column named 档案号 wins over one named 说明.
    for (int field = 0; field < FieldCount; ++field) {
        for (const QString &candidate : names[size_t(field)]) {
            for (int c = 0; c < header.size(); ++c) {
                if (header[c].trimmed().compare(candidate, Qt::CaseInsensitive) != 0)
                    continue;
                // Keeps one column from feeding two fields. No name stands in two of the lists at
                // present, so this starts to matter when a name is added to a second list.
                if (std::find(mapping.column.begin(), mapping.column.end(), c) != mapping.column.end())
                    continue;
                mapping.column[size_t(field)] = c;
                break;
            }
            // The break above only leaves the header search. Without this one a lower-ranked name
            // would go on to overwrite the column already found.
            if (mapping.column[size_t(field)] >= 0)
                break;
        }
    }
    return mapping;
}

Plan make(const Sheet &sheet, const Mapping &mapping, const BulkImport::Existing &existing,
          const ExchangeProgress &progress)
{
    Plan plan;
    const int numberColumn = mapping.column[NumberField];
    const int typeColumn = mapping.column[TypeField];
    // Without a number column no row could be accepted, so the plan ends here with one problem
    // text instead of a refusal per row.
    if (numberColumn < 0) {
        plan.problem = QStringLiteral("文件中缺少“档案号”列，请指定哪一列是档案号。");
        return plan;
    }
    // fixedType counts only when no type column is mapped. With a column, a row whose type cell is
    // blank is refused and does not fall back to fixedType.
    if (typeColumn < 0 && mapping.fixedType.trimmed().isEmpty()) {
        plan.problem = QStringLiteral("文件中缺少“档案类型”列，请指定哪一列是档案类型，或为所有档案指定一个档案类型。");
        return plan;
    }
    plan.rows = sheet.rowCount();
    QHash<QString, qint64> seen; // folded number -> first row that has it
    seen.reserve(plan.rows);
    QHash<QString, int> typeIndex; // folded type -> index into plan.types
    QHash<QString, QString> typeProblem;
    // Gives the index in plan.types for a type name, or -1 with the reason. Both outcomes are
    // remembered under the folded name, so a name is judged once however many rows carry it: 合同,
    // 图纸, 合同 give 0, 1, 0 if all are acceptable.
    const auto resolveType = [&](const QString &raw, QString &reason) -> int {
        const QString name = raw.trimmed();
        const QString key = folded(name);
        if (const auto found = typeIndex.constFind(key); found != typeIndex.constEnd())
            return found.value();
        if (const auto problem = typeProblem.constFind(key); problem != typeProblem.constEnd()) {
            reason = problem.value();
            return -1;
        }
        reason = typeNameProblem(name);
        if (reason.isEmpty()) {
            // The register's spelling is used, not the sheet's: a cell "contract" goes to a stored
            // "Contract".
            if (const auto stored = existing.types.constFind(key); stored != existing.types.constEnd()) {
                typeIndex.insert(key, int(plan.types.size()));
                plan.types << stored.value();
                return int(plan.types.size() - 1);
            }
            // The first spelling met becomes the new type's name; later ones that differ only in
            // case find it through typeIndex.
            if (mapping.createTypes) {
                typeIndex.insert(key, int(plan.types.size()));
                plan.types << name;
                plan.newTypes << name;
                return int(plan.types.size() - 1);
            }
            reason = QStringLiteral("档案类型“%1”不存在").arg(name);
        }
        typeProblem.insert(key, reason);
        return -1;
    };

    for (qsizetype row = 0; row < plan.rows; ++row) {
        QStringList reasons;
        const QString number = sheet.cell(row, numberColumn);
        if (number.trimmed().isEmpty()) {
            reasons << QStringLiteral("档案号为空");
        } else {
            // The number is trimmed only for the blank test; it is compared and stored with its
            // blanks. It enters seen even if the row is then refused for another reason, so a
            // later row with the same number is refused too and points back to that first row.
            const QString key = folded(number);
            if (existing.numbers.contains(key))
                reasons << QStringLiteral("档案号已存在于档案仓库中");
            else if (const auto first = seen.constFind(key); first != seen.constEnd())
                reasons << QStringLiteral("档案号与第 %1 行重复").arg(first.value());
            else
                seen.insert(key, sheet.rowNumber(row));
        }
        // Starts after TypeField because resolveType tests the type name itself.
        for (int field = NumberField; field < FieldCount; ++field)
            if (mapping.column[size_t(field)] >= 0)
                checkText(sheet.cell(row, mapping.column[size_t(field)]), field, reasons);
        QString typeReason;
        // Runs for rows already refused as well, so that their refusal also names a type problem.
        // Such a row can therefore put a type into newTypes, which is sorted out after the loop.
        const int type = resolveType(typeColumn >= 0 ? sheet.cell(row, typeColumn) : mapping.fixedType, typeReason);
        if (type < 0)
            reasons << typeReason;
        if (reasons.isEmpty()) {
            // accepted and typeOf grow together; batch reads both at the same position.
            plan.accepted.push_back(row);
            plan.typeOf.push_back(type);
        } else {
            plan.refused.append({sheet.rowNumber(row), number, reasons.join(QStringLiteral("；"))});
        }
        // True for the last row of each block of 16384, first at row 16383, so a shorter sheet
        // finishes without a call from here. A false answer from progress abandons the plan.
        if (progress && (row & 0x3FFF) == 0x3FFF && !progress(row, plan.rows))
            throw ExchangeCancelled();
    }
    // A new type no accepted row goes to is not created.
    if (!plan.newTypes.isEmpty()) {
        // If the new types are A and B and all rows of B were refused, only A is kept in newTypes.
        // plan.types still holds both, because the indexes in typeOf would shift if an entry were
        // removed.
        std::vector<bool> used(size_t(plan.types.size()), false);
        for (const int type : plan.typeOf)
            used[size_t(type)] = true;
        QStringList kept;
        for (const QString &name : std::as_const(plan.newTypes))
            if (used[size_t(typeIndex.value(folded(name)))])
                kept << name;
        plan.newTypes = kept;
    }
    return plan;
}

// The closure refers to sheet and plan without copying them, so both must outlive the returned
// batch; the mapping is copied.
BulkImport::Batch batch(const Sheet &sheet, const Mapping &mapping, const Plan &plan)
{
    BulkImport::Batch batch;
    batch.newTypes = plan.newTypes;
    // Held by pointer so that copies of the closure advance one common position. A batch therefore
    // yields its records once, and afterwards nextRecord keeps returning false.
    auto position = std::make_shared<size_t>(0);
    batch.nextRecord = [&sheet, mapping, &plan, position](Records::Record &record) {
        if (*position >= plan.accepted.size())
            return false;
        const qsizetype row = plan.accepted[*position];
        const auto cell = [&](int field) {
            const int column = mapping.column[size_t(field)];
            return column >= 0 ? sheet.cell(row, column) : QString();
        };
        record.number = cell(NumberField);
        record.fileName = cell(FileField);
        record.description = cell(DescriptionField);
        record.notes = cell(NotesField);
        record.type = plan.types[plan.typeOf[*position]];
        ++*position;
        return true;
    };
    return batch;
}

qsizetype WholePlan::refusedCount() const
{
    // A refused company information counts as one, however many reasons its text lists.
    return records.refused.size() + typeRefusals.size() + accountRefusals.size() + (configRefusal.isEmpty() ? 0 : 1);
}

WholePlan makeWhole(const RegisterTables &tables, const BulkImport::Existing &existing,
                    const QStringList &existingAccounts, const std::optional<ConfigRow> &currentConfig,
                    const ExchangeProgress &progress)
{
    WholePlan whole;
    // Types: every Catalog row, those not yet in the register to be created.
    BulkImport::Existing withTypes = existing;
    QStringList newTypes;
    // A Catalog without a column headed Name is read by its first column.
    const int catalogName = columnIndex(tables.catalog.header, QStringLiteral("Name"));
    for (qsizetype row = 0; row < tables.catalog.rowCount(); ++row) {
        const QString name = tables.catalog.cell(row, catalogName < 0 ? 0 : catalogName).trimmed();
        const QString reason = typeNameProblem(name);
        if (!reason.isEmpty()) {
            whole.typeRefusals.append({tables.catalog.rowNumber(row), name, reason});
            continue;
        }
        // Skips types the register has and repeats within Catalog alike, since accepted names are
        // added to withTypes below. Neither is reported as a refusal.
        if (withTypes.types.contains(folded(name)))
            continue;
        // Entered as if already stored, so make resolves the Detail rows to it although
        // createTypes stays false. A Detail type found in neither Catalog nor the register is
        // refused.
        withTypes.types.insert(folded(name), name);
        newTypes << name;
    }

    // Records: Detail by its column names, each to its type.
    const QStringList &header = tables.detail.header;
    whole.mapping.column[TypeField] = columnIndex(header, QStringLiteral("Name"));
    whole.mapping.column[NumberField] = columnIndex(header, QStringLiteral("档案号"));
    whole.mapping.column[FileField] = columnIndex(header, QStringLiteral("文件名"));
    whole.mapping.column[DescriptionField] = columnIndex(header, QStringLiteral("文件说明"));
    whole.mapping.column[NotesField] = columnIndex(header, QStringLiteral("参考说明"));
    whole.records = make(tables.detail, whole.mapping, withTypes, progress);
    if (!whole.records.problem.isEmpty())
        whole.records.problem = QStringLiteral("表 Detail 的列不完整：") + whole.records.problem;
    // The old Catalog's types come across even without records.
    whole.records.newTypes = newTypes;

    // Company information: the first Config row by position; the desktop picture stays ours.
    if (tables.config.rowCount() > 0) {
        ConfigRow row;
        row.companyName = tables.config.cell(0, 0);
        row.address = tables.config.cell(0, 1);
        row.phone = tables.config.cell(0, 2);
        row.fax = tables.config.cell(0, 3);
        row.personInCharge = tables.config.cell(0, 4);
        row.desktopPicture = currentConfig ? currentConfig->desktopPicture : QString();
        // Pairs of text and greatest number of characters; names below must keep the same order,
        // since both are read with one index.
        const std::array<std::pair<QString, int>, 5> limits = {
            std::pair{row.companyName, 40}, std::pair{row.address, 40}, std::pair{row.phone, 40},
            std::pair{row.fax, 40}, std::pair{row.personInCharge, 5}};
        const std::array<QString, 5> names = {QStringLiteral("公司名称"), QStringLiteral("公司地址"),
                                              QStringLiteral("公司电话"), QStringLiteral("公司传真"),
                                              QStringLiteral("负责人")};
        QStringList reasons;
        for (size_t i = 0; i < limits.size(); ++i) {
            if (limits[i].first.contains(Apostrophe))
                reasons << QStringLiteral("%1含有特殊字符<'>").arg(names[i]);
            if (TextLimit::characters(limits[i].first) > limits[i].second)
                reasons << QStringLiteral("%1超过%2个字符").arg(names[i]).arg(limits[i].second);
        }
        // All or nothing: one bad field, say a 负责人 of 6 characters, leaves config unset and the
        // other four are not imported either.
        if (reasons.isEmpty())
            whole.config = row;
        else
            whole.configRefusal = QStringLiteral("公司信息没有导入：") + reasons.join(QStringLiteral("；"));
    }

    // Operators: name and authority; their passwords are made anew when written.
    QSet<QString> taken;
    // Starts with the register's operators and grows with the accepted ones, so a name repeated in
    // the file is refused by the same test.
    for (const QString &uid : existingAccounts)
        taken.insert(folded(uid));
    for (qsizetype row = 0; row < tables.user.rowCount(); ++row) {
        const QString uid = tables.user.cell(row, 0).trimmed();
        const QString authority = tables.user.cell(row, 2).trimmed();
        QString reason;
        // Only the first reason is kept, unlike for records, where the reasons are joined.
        if (uid.isEmpty())
            reason = QStringLiteral("操作员名为空");
        else if (uid.contains(Apostrophe))
            reason = QStringLiteral("操作员名含有特殊字符<'>");
        else if (TextLimit::characters(uid) > 5)
            reason = QStringLiteral("操作员名超过5个字符");
        else if (taken.contains(folded(uid)))
            reason = QStringLiteral("操作员已存在");
        else if (!AuthorityLevel::isKnown(authority))
            reason = QStringLiteral("权限“%1”无效").arg(authority);
        if (!reason.isEmpty()) {
            whole.accountRefusals.append({tables.user.rowNumber(row), uid, reason});
            continue;
        }
        // Entered only on acceptance: a row refused for its authority does not block a later valid
        // row with the same name. Record numbers behave the other way round.
        taken.insert(folded(uid));
        whole.accounts.append({uid, authority});
    }
    return whole;
}

} // namespace ImportPlan
