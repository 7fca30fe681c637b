/*
 * Sets up a new register in a PostgreSQL database: schema, case-blind text comparison, tables,
 * audit trail, operator management and roles, all in one transaction. The three scripts build on
 * each other and run in the order Objects, Tables, Grants. Between the first two, the server is
 * asked how it lowers characters, and foldFix() works out which ones must be swapped beforehand so
 * that lower() groups texts as Qt's case folding does. The result becomes dossiva.fold, on which
 * the key columns, indexes and operators of Tables rest. The computed fix is kept for the whole
 * process, by server version, behind a mutex.
 */
#include "data/ServerSchema.h"

#include "data/ServerConnection.h"

#include <QMap>
#include <QMutex>
#include <QSet>

#include <optional>

namespace ServerSchema {

namespace {

// Everything the register is made of, created in this order. Built-in operators are bound
// when a view or function is created: pg_catalog stands first while these run.
const char *const Objects = R"sql(
SET LOCAL search_path = pg_catalog, pg_temp;
DO $$ BEGIN
  IF pg_catalog.current_setting('server_encoding') <> 'UTF8' THEN
    RAISE invalid_parameter_value USING MESSAGE = 'the database must have the encoding UTF8';
  END IF;
  IF pg_catalog.octet_length(pg_catalog.current_database()) > 48 THEN
    RAISE invalid_parameter_value USING MESSAGE = 'the database name is too long for its role names';
  END IF;
END $$;
CREATE SCHEMA dossiva;
CREATE COLLATION dossiva.fold_ctype (provider = libc, locale = 'C.UTF-8');
)sql";

// After dossiva.fold exists (made from the computed fix).
const char *const Tables = R"sql(
SET LOCAL search_path = pg_catalog, pg_temp;
-- Text equality and Like as the register compares: letter case ignored the Unicode way.
-- Statements find them first through the connection's search path; being SQL functions
-- they are inlined, so that an index on dossiva.fold(column) serves "column = ?".
CREATE FUNCTION dossiva.equal(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $f$ SELECT dossiva.fold($1) OPERATOR(pg_catalog.=) dossiva.fold($2) $f$;
CREATE FUNCTION dossiva.unequal(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $f$ SELECT dossiva.fold($1) OPERATOR(pg_catalog.<>) dossiva.fold($2) $f$;
CREATE FUNCTION dossiva.alike(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $f$ SELECT dossiva.fold($1) OPERATOR(pg_catalog.~~) dossiva.fold($2) $f$;
CREATE FUNCTION dossiva.unlike(text, text) RETURNS boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $f$ SELECT dossiva.fold($1) OPERATOR(pg_catalog.!~~) dossiva.fold($2) $f$;
CREATE OPERATOR dossiva.= (LEFTARG = text, RIGHTARG = text, FUNCTION = dossiva.equal,
  COMMUTATOR = OPERATOR(dossiva.=), NEGATOR = OPERATOR(dossiva.<>), RESTRICT = eqsel, JOIN = eqjoinsel);
CREATE OPERATOR dossiva.<> (LEFTARG = text, RIGHTARG = text, FUNCTION = dossiva.unequal,
  COMMUTATOR = OPERATOR(dossiva.<>), NEGATOR = OPERATOR(dossiva.=), RESTRICT = neqsel, JOIN = neqjoinsel);
CREATE OPERATOR dossiva.~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = dossiva.alike,
  NEGATOR = OPERATOR(dossiva.!~~), RESTRICT = likesel, JOIN = likejoinsel);
CREATE OPERATOR dossiva.!~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = dossiva.unlike,
  NEGATOR = OPERATOR(dossiva.~~), RESTRICT = nlikesel, JOIN = nlikejoinsel);

CREATE TABLE dossiva."Catalog" (
  "Name" text NOT NULL,
  "NameKey" text GENERATED ALWAYS AS (dossiva.fold("Name")) STORED,
  CONSTRAINT "CatalogName" UNIQUE ("NameKey")
);
-- Every record has its type, checked at commit so that a rename may update either first.
CREATE TABLE dossiva."Detail" (
  "档案号" text NOT NULL CHECK (pg_catalog.length(pg_catalog.btrim("档案号")) > 0),
  "文件名" text NOT NULL DEFAULT '',
  "文件说明" text NOT NULL DEFAULT '',
  "参考说明" text NOT NULL DEFAULT '',
  "Name" text NOT NULL,
  "NameKey" text GENERATED ALWAYS AS (dossiva.fold("Name")) STORED,
  CONSTRAINT "RecordType" FOREIGN KEY ("NameKey") REFERENCES dossiva."Catalog" ("NameKey")
    DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX "DetailNumber" ON dossiva."Detail" (dossiva.fold("档案号"));
CREATE INDEX "DetailByType" ON dossiva."Detail" (dossiva.fold("Name"));
CREATE TABLE dossiva."Config" (
  "公司名称" text, "公司地址" text, "公司电话" text, "公司传真" text, "负责人" text, "桌面图片路径" text
);
INSERT INTO dossiva."Config" VALUES ('', '', '', '', '', '');

-- The audit trail, only ever added to (no role below the owner may change or remove a row).
-- Who and when are the session's and the server's clock, so that nobody writes in another's name.
CREATE TABLE dossiva."Audit" (
  "Id" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "At" text NOT NULL,
  "Operator" text NOT NULL,
  "Computer" text NOT NULL,
  "Kind" text NOT NULL,
  "Subject" text NOT NULL,
  "Before" text NOT NULL,
  "After" text NOT NULL
);
CREATE FUNCTION dossiva.audit_stamp() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp
  AS $f$ BEGIN
    NEW."Operator" := session_user;
    NEW."At" := pg_catalog.to_char(pg_catalog.clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
    RETURN NEW;
  END $f$;
CREATE TRIGGER "AuditStamp" BEFORE INSERT ON dossiva."Audit"
  FOR EACH ROW EXECUTE FUNCTION dossiva.audit_stamp();

-- The four authority levels and their group roles, lowest first.
CREATE TABLE dossiva."Levels" (
  "权限" text PRIMARY KEY,
  "Role" name NOT NULL UNIQUE,
  "Rank" integer NOT NULL UNIQUE
);
INSERT INTO dossiva."Levels"
  SELECT l, pg_catalog.current_database() || '_' || l, r
  FROM (VALUES ('只能添加', 0), ('不能修改', 1), ('可以修改', 2), ('超级权限', 3)) AS v (l, r);

-- The operators: the login roles that are members of a level's group role, oldest first.
CREATE VIEW dossiva."User" AS
  SELECT u.rolname::text AS "UID", '********'::text AS "PWD",
         (SELECT l."权限" FROM dossiva."Levels" l
            JOIN pg_catalog.pg_roles g ON g.rolname = l."Role"
            JOIN pg_catalog.pg_auth_members m ON m.roleid = g.oid AND m.member = u.oid
          ORDER BY l."Rank" DESC LIMIT 1) AS "权限"
  FROM pg_catalog.pg_roles u
  WHERE u.rolcanlogin AND EXISTS (SELECT 1 FROM dossiva."Levels" l
                  JOIN pg_catalog.pg_roles g ON g.rolname = l."Role"
                  JOIN pg_catalog.pg_auth_members m ON m.roleid = g.oid AND m.member = u.oid)
  ORDER BY u.oid;

-- The level of the operator logged in.
CREATE FUNCTION dossiva.current_level() RETURNS text LANGUAGE sql STABLE
  SET search_path = pg_catalog, pg_temp
  AS $f$
    SELECT l."权限" FROM dossiva."Levels" l
      JOIN pg_catalog.pg_roles g ON g.rolname = l."Role"
      JOIN pg_catalog.pg_auth_members m ON m.roleid = g.oid
      JOIN pg_catalog.pg_roles u ON u.oid = m.member AND u.rolname = session_user
    ORDER BY l."Rank" DESC LIMIT 1
  $f$;

-- Operator management: writes to "User" create, change and drop login roles, and nothing
-- else. They run as the manager role (CREATEROLE, no login, no members), one at a time.
CREATE FUNCTION dossiva.operator_check(name text, verifier text) RETURNS void LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp
  AS $f$ BEGIN
    IF name IS NULL OR name <> pg_catalog.btrim(name) OR name = '' OR pg_catalog.length(name) > 5
       OR pg_catalog.strpos(name, '''') > 0 THEN
      RAISE check_violation USING MESSAGE = 'an operator name has 1 to 5 characters, no surrounding blanks and no apostrophe';
    END IF;
    IF verifier IS NULL OR verifier NOT LIKE 'SCRAM-SHA-256$%' THEN
      RAISE check_violation USING MESSAGE = 'a password comes as its SCRAM-SHA-256 verifier';
    END IF;
  END $f$;

CREATE FUNCTION dossiva.operator_insert() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp
  AS $f$
  DECLARE grp name;
  BEGIN
    PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('dossiva operators'));
    PERFORM dossiva.operator_check(NEW."UID", NEW."PWD");
    SELECT l."Role" INTO grp FROM dossiva."Levels" l WHERE l."权限" = NEW."权限";
    IF grp IS NULL THEN
      RAISE check_violation USING MESSAGE = 'no such authority level';
    END IF;
    IF EXISTS (SELECT 1 FROM dossiva."User" u WHERE dossiva.fold(u."UID") = dossiva.fold(NEW."UID")) THEN
      RAISE unique_violation USING MESSAGE = 'an operator of that name exists';
    END IF;
    EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', NEW."UID", NEW."PWD", grp);
    RETURN NEW;
  END $f$;

CREATE FUNCTION dossiva.operator_only(r pg_catalog.pg_roles) RETURNS boolean LANGUAGE sql STABLE
  SET search_path = pg_catalog, pg_temp
  AS $f$
    SELECT NOT (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls)
       AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m WHERE m.member = r.oid
                         AND m.roleid NOT IN (SELECT g.oid FROM pg_catalog.pg_roles g
                                                JOIN dossiva."Levels" l ON g.rolname = l."Role"))
  $f$;

CREATE FUNCTION dossiva.operator_delete() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp
  AS $f$
  DECLARE r pg_catalog.pg_roles; grp name;
  BEGIN
    PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('dossiva operators'));
    SELECT * INTO r FROM pg_catalog.pg_roles WHERE rolname = OLD."UID";
    IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM dossiva."User" u WHERE u."UID" = OLD."UID") THEN
      RETURN NULL;
    END IF;
    IF (SELECT pg_catalog.count(*) FROM dossiva."User") <= 1 THEN
      RAISE check_violation USING MESSAGE = 'the last operator stays';
    END IF;
    IF dossiva.operator_only(r) AND r.rolname <> session_user THEN
      EXECUTE pg_catalog.format('DROP ROLE %I', r.rolname);
    ELSE
      -- A role that is more than an operator of this register, or the one logged in (which
      -- the server keeps while its session lasts), only leaves the register.
      FOR grp IN SELECT l."Role" FROM dossiva."Levels" l LOOP
        EXECUTE pg_catalog.format('REVOKE %I FROM %I', grp, r.rolname);
      END LOOP;
    END IF;
    RETURN OLD;
  END $f$;

CREATE FUNCTION dossiva.operator_update() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp
  AS $f$
  DECLARE r pg_catalog.pg_roles; grp name; level text;
  BEGIN
    PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('dossiva operators'));
    IF NEW."UID" IS DISTINCT FROM OLD."UID" THEN
      RAISE check_violation USING MESSAGE = 'an operator keeps the name';
    END IF;
    SELECT * INTO r FROM pg_catalog.pg_roles WHERE rolname = OLD."UID";
    IF NOT FOUND OR NOT dossiva.operator_only(r) THEN
      RAISE insufficient_privilege USING MESSAGE = 'only an operator of this register alone is changed here';
    END IF;
    IF NEW."PWD" IS DISTINCT FROM OLD."PWD" THEN
      PERFORM dossiva.operator_check(NEW."UID", NEW."PWD");
      EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', r.rolname, NEW."PWD");
    END IF;
    IF NEW."权限" IS DISTINCT FROM OLD."权限" THEN
      SELECT l."Role" INTO grp FROM dossiva."Levels" l WHERE l."权限" = NEW."权限";
      IF grp IS NULL THEN
        RAISE check_violation USING MESSAGE = 'no such authority level';
      END IF;
      FOR level IN SELECT l."Role" FROM dossiva."Levels" l LOOP
        EXECUTE pg_catalog.format('REVOKE %I FROM %I', level, r.rolname);
      END LOOP;
      EXECUTE pg_catalog.format('GRANT %I TO %I', grp, r.rolname);
    END IF;
    RETURN NEW;
  END $f$;

CREATE TRIGGER "OperatorInsert" INSTEAD OF INSERT ON dossiva."User"
  FOR EACH ROW EXECUTE FUNCTION dossiva.operator_insert();
CREATE TRIGGER "OperatorDelete" INSTEAD OF DELETE ON dossiva."User"
  FOR EACH ROW EXECUTE FUNCTION dossiva.operator_delete();
CREATE TRIGGER "OperatorUpdate" INSTEAD OF UPDATE ON dossiva."User"
  FOR EACH ROW EXECUTE FUNCTION dossiva.operator_update();
)sql";

// The roles and what each may do: the table of authority levels, enforced by the server.
const char *const Grants = R"sql(
SET LOCAL search_path = pg_catalog, pg_temp;
DO $$
DECLARE
  db name := pg_catalog.current_database();
  manager name := pg_catalog.current_database() || '_manager';
  add name; see name; modify name; super name; r name;
BEGIN
  SELECT "Role" INTO add FROM dossiva."Levels" WHERE "Rank" = 0;
  SELECT "Role" INTO see FROM dossiva."Levels" WHERE "Rank" = 1;
  SELECT "Role" INTO modify FROM dossiva."Levels" WHERE "Rank" = 2;
  SELECT "Role" INTO super FROM dossiva."Levels" WHERE "Rank" = 3;
  FOR r IN SELECT "Role" FROM dossiva."Levels" LOOP
    EXECUTE pg_catalog.format('CREATE ROLE %I NOLOGIN', r);
  END LOOP;
  EXECUTE pg_catalog.format('CREATE ROLE %I NOLOGIN CREATEROLE', manager);

  -- Nobody else connects, makes temporary tables or sees another schema.
  EXECUTE pg_catalog.format('REVOKE ALL ON DATABASE %I FROM PUBLIC', db);
  EXECUTE 'REVOKE ALL ON SCHEMA public FROM PUBLIC';
  EXECUTE 'REVOKE ALL ON SCHEMA dossiva FROM PUBLIC';
  EXECUTE 'REVOKE ALL ON ALL FUNCTIONS IN SCHEMA dossiva FROM PUBLIC';
  EXECUTE pg_catalog.format('ALTER DATABASE %I SET search_path = dossiva, pg_catalog', db);
  FOR r IN SELECT "Role" FROM dossiva."Levels" LOOP
    EXECUTE pg_catalog.format('GRANT CONNECT ON DATABASE %I TO %I', db, r);
    EXECUTE pg_catalog.format('GRANT USAGE ON SCHEMA dossiva TO %I', r);
    EXECUTE pg_catalog.format('GRANT SELECT ON dossiva."Levels", dossiva."Config" TO %I', r);
    EXECUTE pg_catalog.format('GRANT EXECUTE ON FUNCTION dossiva.fold(text), dossiva.equal(text, text),'
      ' dossiva.unequal(text, text), dossiva.alike(text, text), dossiva.unlike(text, text),'
      ' dossiva.current_level() TO %I', r);
    EXECUTE pg_catalog.format('GRANT INSERT ON dossiva."Detail", dossiva."Catalog" TO %I', r);
    -- Every write adds its row to the trail; the server numbers the rows ("Id" is no one's to give).
    EXECUTE pg_catalog.format('GRANT INSERT ("Computer", "Kind", "Subject", "Before", "After", "At", "Operator")'
      ' ON dossiva."Audit" TO %I', r);
  END LOOP;

  -- 只能添加: the archive numbers and type names only, and where each row stands (the tree
  -- finds its rows again by that).
  EXECUTE pg_catalog.format('GRANT SELECT (ctid, "档案号", "Name") ON dossiva."Detail" TO %I', add);
  EXECUTE pg_catalog.format('GRANT SELECT (ctid, "Name") ON dossiva."Catalog" TO %I', add);
  -- 不能修改: everything.
  FOR r IN SELECT unnest(ARRAY[see, modify, super]) LOOP
    EXECUTE pg_catalog.format('GRANT SELECT ON dossiva."Detail", dossiva."Catalog" TO %I', r);
  END LOOP;
  -- 可以修改: records, types and the company information change as well.
  FOR r IN SELECT unnest(ARRAY[modify, super]) LOOP
    EXECUTE pg_catalog.format('GRANT UPDATE, DELETE ON dossiva."Detail", dossiva."Catalog" TO %I', r);
    EXECUTE pg_catalog.format('GRANT INSERT, UPDATE, DELETE ON dossiva."Config" TO %I', r);
  END LOOP;
  -- 超级权限: the operators as well, and the audit trail is theirs to read.
  EXECUTE pg_catalog.format('GRANT SELECT, INSERT, UPDATE, DELETE ON dossiva."User" TO %I', super);
  EXECUTE pg_catalog.format('GRANT SELECT ON dossiva."Audit" TO %I', super);

  -- The manager runs the operator management and may do nothing else of the register.
  EXECUTE pg_catalog.format('GRANT USAGE ON SCHEMA dossiva TO %I', manager);
  EXECUTE pg_catalog.format('GRANT SELECT ON dossiva."Levels", dossiva."User" TO %I', manager);
  EXECUTE pg_catalog.format('GRANT EXECUTE ON FUNCTION dossiva.fold(text), dossiva.operator_check(text, text),'
    ' dossiva.operator_only(pg_catalog.pg_roles) TO %I', manager);
  FOR r IN SELECT "Role" FROM dossiva."Levels" LOOP
    EXECUTE pg_catalog.format('GRANT %I TO %I WITH ADMIN OPTION', r, manager);
  END LOOP;
  -- Handing a function to another owner takes being its member for that moment.
  IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
    EXECUTE pg_catalog.format('GRANT %I TO %I', manager, current_user);
  END IF;
  EXECUTE pg_catalog.format('ALTER FUNCTION dossiva.operator_insert() OWNER TO %I', manager);
  EXECUTE pg_catalog.format('ALTER FUNCTION dossiva.operator_delete() OWNER TO %I', manager);
  EXECUTE pg_catalog.format('ALTER FUNCTION dossiva.operator_update() OWNER TO %I', manager);
  IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
    EXECUTE pg_catalog.format('REVOKE %I FROM %I', manager, current_user);
  END IF;
END $$;
)sql";

// The fold fixes made so far, by the server's version: the same server gives the same
// answer, so it is asked once a process; registers may be made on several threads.
struct KnownFoldFixes {
    // Guards byServer; to be held for as long as a reference or iterator into the hash is in use.
    QMutex lock;
    // Keyed by the full text of the server's version(), so that a server of another version or
    // build gets its own fix.
    QHash<QString, FoldFix> byServer;
};

// Gives the one shared instance without locking it: the caller takes its lock before touching the
// hash.
KnownFoldFixes &knownFoldFixes()
{
    // A local static is built on first use, and C++ makes that safe when several threads arrive
    // together.
    static KnownFoldFixes known;
    return known;
}

// Looks the fix up and hands out a copy, or nothing when this server has not been asked yet. An
// empty result differs from a known fix with nothing to correct, which is a value with two empty
// texts.
std::optional<FoldFix> knownFoldFix(const QString &server)
{
    KnownFoldFixes &known = knownFoldFixes();
    const QMutexLocker lock(&known.lock);
    const auto it = known.byServer.constFind(server);
    // The copy is made before the lock is released, so an insert by another thread, which may move
    // the hash's entries, cannot disturb it.
    return it == known.byServer.cend() ? std::nullopt : std::optional<FoldFix>(*it);
}

// The lock is taken here anew, not held since the lookup, so a slow query blocks no other thread.
// Two threads may therefore both compute the fix for one server; the later insert replaces an
// equal value.
void rememberFoldFix(const QString &server, const FoldFix &fix)
{
    KnownFoldFixes &known = knownFoldFixes();
    const QMutexLocker lock(&known.lock);
    known.byServer.insert(server, fix);
}

} // namespace

// Roles belong to the whole server and not to one database, so the database name in front keeps
// registers side by side apart. Tables builds the same name in SQL for "Levels", and the two must
// change together. The name comes back unquoted.
QString levelRole(const QString &database, const QString &level)
{
    // For a database "abc" and the level "可以修改" this gives "abc_可以修改". The levels are 12 bytes in
    // UTF-8, so the longest database name Objects accepts, 48 bytes, makes 48 + 1 + 12 = 61,
    // within PostgreSQL's limit of 63 bytes for a name.
    return database + QLatin1Char('_') + level;
}

// Must match the name that Grants puts together for its variable "manager", the role that comes to
// own the three operator trigger functions.
QString managerRole(const QString &database)
{
    return database + QStringLiteral("_manager");
}

// Finds the characters to replace before lower() so that two characters end up equal exactly when
// Qt folds them to the same one. `lowered` needs to hold just the characters the server's lower()
// changes; one that is missing counts as unchanged. Works in three passes: claim the natural value
// for each class, give the clashing classes a spare one, then list the characters whose plain
// lower() misses their class's value.
FoldFix foldFix(const QHash<uint, uint> &lowered)
{
    const auto lower = [&](uint c) { return lowered.value(c, c); };
    // Folding of a single code point gives a single code point, so "ß" stays "ß" and does not
    // become "ss". This suits translate() in SQL, which swaps one character for one.
    const auto fold = [](uint c) { return uint(QChar::toCaseFolded(char32_t(c))); };
    // PostgreSQL text cannot hold character 0, and the surrogates D800 to DFFF are not characters;
    // create() leaves out the same range, 55296 to 57343, when it asks the server.
    const auto valid = [](uint c) { return c != 0 && (c < 0xD800 || c > 0xDFFF); };

    // Each class of texts equal under folding gets one value of lower() to stand for it:
    // its folded form lowered, or, where lower() gives that to another class (U+0130 lowers
    // to "i"), a fixed point of lower() that no class uses.
    QHash<uint, uint> target; // folded form -> the value standing for its class
    // Values already standing for a class. No value may be given twice, or two classes would
    // compare as equal.
    QSet<uint> used;
    // Set aside until the natural values are all claimed, so that a spare value is not one that a
    // later class would have had by itself.
    QList<uint> clashing;
    for (uint c = 1; c <= 0x10FFFF; ++c) {
        // Just the folded form speaks for its class: "A" (U+0041) folds to U+0061 and is passed
        // over, "a" folds to itself and is handled.
        if (!valid(c) || fold(c) != c)
            continue;
        // Lowering the folded form matters where folding goes to capitals, as in Cherokee: U+AB70
        // folds to U+13A0. If the server lowers U+13A0 to U+AB70, that becomes the value for both,
        // and neither needs a fix.
        const uint t = lower(c);
        // The value has to survive lower() unchanged, because dossiva.fold lowers after
        // translating. As the loop goes upwards, the first class to reach a value keeps it: "i"
        // (U+0069) claims itself long before U+0130 asks for it. ASCII characters thus keep their
        // plain lower() and stay out of the fix, which matters because make_fold sets the fix into
        // a regular expression's brackets.
        if (lower(t) != t || used.contains(t)) {
            clashing.append(c);
            continue;
        }
        target.insert(c, t);
        used.insert(t);
    }
    // Not reset between clashing classes: whatever was passed over is invalid, changed by lower()
    // or taken, and stays so.
    uint candidate = 1;
    for (uint c : clashing) {
        while (!valid(candidate) || lower(candidate) != candidate || used.contains(candidate))
            ++candidate;
        // For U+0130 the search passes the characters below U+00B5, which are either claimed or
        // changed by lower(). The micro sign U+00B5 folds to U+03BC, so no class claims it, and
        // where the server's lower() leaves it alone it becomes the value for U+0130.
        target.insert(c, candidate);
        used.insert(candidate);
    }

    FoldFix fix;
    // Goes over the members of the classes too, not just their folded forms, since each character
    // of a text is translated on its own.
    for (uint c = 1; c <= 0x10FFFF; ++c) {
        if (!valid(c))
            continue;
        // The lookup finds a value because folding a folded form changes nothing: fold(c) was
        // itself handled in the first loop, and was either claimed there or given a spare.
        const uint t = target.value(fold(c));
        // Leaves the fix short: "A" is lowered to "a", the value of its class, so it needs no
        // entry.
        if (lower(c) == t)
            continue;
        // Swapping c straight for its class's value is enough, as the lower() that follows keeps
        // that value.
        const char32_t from = c, to = t;
        // The two texts run in parallel: the n-th character of `from` becomes the n-th of `to`.
        // Above U+FFFF a character takes two QChars, so their size() may differ although they
        // match character by character, which is how the server counts. With U+0130 to U+00B5 and
        // U+00B5 to U+03BC both listed, nothing is swapped twice, since translate() looks at each
        // source character once.
        fix.from += QString::fromUcs4(&from, 1);
        fix.to += QString::fromUcs4(&to, 1);
    }
    return fix;
}

// Needs a connection that is outside any transaction and whose role may create schemas and roles.
// Either the whole register comes into being or the error is passed on after a rollback. The first
// operator's name has to pass operator_check in Tables, 1 to 5 characters, or nothing is created.
void create(ServerConnection &admin, const QString &firstOperator, const QString &password)
{
    // PostgreSQL undoes schemas, tables and also roles on rollback, so a failure halfway leaves no
    // stray roles behind on the server. The scripts' SET LOCAL also needs an open transaction to
    // have an effect.
    admin.run(QStringLiteral("BEGIN"));
    try {
        // Comes first because it refuses an unsuitable encoding or database name before any work,
        // and because it makes the collation fold_ctype, which the query for lowered characters
        // and dossiva.fold both use.
        admin.run(QString::fromUtf8(Objects));

        // How this server lowers letters, to make the program's folding of it.
        const QString server = admin.exec(QStringLiteral("SELECT pg_catalog.version()"), {}).text(0, 0);
        std::optional<FoldFix> fix = knownFoldFix(server);
        if (!fix) {
            // Code point to lowered code point, in the form foldFix() expects.
            QHash<uint, uint> lowered;
            // Asks for over a million characters but fetches just those that lower() changes.
            // ascii() gives the full code point here because Objects has made sure that the
            // encoding is UTF8.
            const ServerResult rows = admin.exec(QStringLiteral(R"(
SELECT i, pg_catalog.ascii(pg_catalog.lower(pg_catalog.chr(i) COLLATE dossiva.fold_ctype))
FROM pg_catalog.generate_series(1, 1114111) AS i
WHERE (i < 55296 OR i > 57343)
  AND pg_catalog.lower(pg_catalog.chr(i) COLLATE dossiva.fold_ctype) OPERATOR(pg_catalog.<>) pg_catalog.chr(i))"),
                                                 {});
            for (int row = 0; row < rows.rows(); ++row)
                lowered.insert(rows.text(row, 0).toUInt(), rows.text(row, 1).toUInt());
            fix = foldFix(lowered);
            // Kept before the transaction is committed: the fix describes the server and not this
            // register, so it stays right even if the rest fails.
            rememberFoldFix(server, *fix);
        }
        // Texts without a character to fix skip the translation, the common case.
        admin.exec(QStringLiteral(R"(
CREATE FUNCTION pg_temp.make_fold(fix_from text, fix_to text) RETURNS void LANGUAGE plpgsql AS $f$
BEGIN
  IF fix_from = '' THEN
    EXECUTE 'CREATE FUNCTION dossiva.fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE'
            ' AS $g$ SELECT pg_catalog.lower($1 COLLATE dossiva.fold_ctype) $g$';
    RETURN;
  END IF;
  EXECUTE pg_catalog.format(
    'CREATE FUNCTION dossiva.fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS %L',
    pg_catalog.format('SELECT CASE WHEN ($1 COLLATE "C") OPERATOR(pg_catalog.~) %L'
                      ' THEN pg_catalog.lower(pg_catalog.translate($1, %L, %L) COLLATE dossiva.fold_ctype)'
                      ' ELSE pg_catalog.lower($1 COLLATE dossiva.fold_ctype) END',
                      '[' || fix_from || ']', fix_from, fix_to));
END $f$)"),
                   {});
        // Creates dossiva.fold, which has to exist before Tables uses it in generated columns,
        // indexes and operators. The fix goes in as values and format() quotes it into the
        // function's body. The helper needs its pg_temp prefix, since PostgreSQL does not look for
        // functions in the temporary schema by itself.
        admin.exec(QStringLiteral("SELECT pg_temp.make_fold($1, $2)"), {fix->from, fix->to});
        admin.run(QString::fromUtf8(Tables));
        // Reads the role names from "Levels", which Tables has filled, creates the roles and hands
        // the operator functions to the manager, so it cannot run earlier.
        admin.run(QString::fromUtf8(Grants));
        // "User" is a view: its insert trigger turns this row into a login role in the group of
        // the highest level. The trigger function runs as the manager, so the roles and grants
        // must be in place. It accepts a password just as a SCRAM verifier, which is why the plain
        // one is converted first.
        admin.exec(QStringLiteral(R"(INSERT INTO dossiva."User" ("UID", "PWD", "权限") VALUES ($1, $2, '超级权限'))"),
                   {firstOperator, admin.passwordVerifier(firstOperator, password)});
        // Uses commit() and not run("COMMIT"), so that a connection lost at this moment is
        // reported as an unknown outcome and not as a plain failure.
        admin.commit();
    } catch (...) {
        // A rollback that fails, for instance because the connection is gone, must not take the
        // place of the error that led here, so its own DatabaseError is dropped.
        try {
            // After a failed BEGIN or a transaction that has already ended there is nothing to
            // roll back.
            if (admin.inTransaction())
                admin.run(QStringLiteral("ROLLBACK"));
        } catch (const DatabaseError &) {
        }
        // The inner handler has finished by now, so this passes on the original exception with its
        // type intact.
        throw;
    }
}

} // namespace ServerSchema
