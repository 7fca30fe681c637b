// Figures of the documents' text: the search over the four fields and 100,000 documents of
// 2 KB each; the pinyin search over 1,000,000 records; one A4 page at 300 dpi recognised on
// one core; what a document costs in the register; the character error rate of the pages
// recognised, clean and tilted. Each time beside a reference doing the same reads in the
// plainest fair way: the engine's C interface with its built-in instr() (no letter-case
// folding) for the search, the same rows read without any matching for the pinyin search,
// and Tesseract called directly on the page (no straightening, its default layout of one
// block of text) for the recognition.
//
//   bench_documents            prints every figure
//   bench_documents PART...    only these: recognition, search, pinyin

#include "BenchSupport.h"
#include "DocumentFixtures.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/Repository.h"
#include "data/TextIndex.h"
#include "documents/DocumentStore.h"
#include "documents/Pinyin.h"
#include "documents/reader/Readers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include <leptonica/allheaders.h>
#include <sqlite3.h>
#include <tesseract/baseapi.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using Bench::medianMs;

const QString Connect = ConnectString::make(Bench::DatabasePassword);

// Common characters of office documents, for generated Chinese text.
const QString Pool = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
    "方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好"
    "应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向"
    "道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特"
    "件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队"
    "南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风"
    "切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许"
    "步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列"
    "习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派"
    "层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严档案馆合同银行");

QString chineseText(QRandomGenerator &random, int characters)
{
    QString text;
    text.reserve(characters + characters / 12);
    for (int i = 0; i < characters; ++i) {
        text += Pool.at(random.bounded(int(Pool.size())));
        if (i % 24 == 23)
            text += QStringLiteral("，");
    }
    return text;
}

Database openAt(const QString &path)
{
    return Database::open(path, Connect);
}

// The engine alone: the same rows, stepped and touched, with the given bound values.
long rawRows(const QString &path, const QString &sql, const QList<QByteArray> &values)
{
    Database db = openAt(path);
    // The engine alone: without the program's watch over what its statements may do.
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &stmt, nullptr);
    for (int i = 0; i < int(values.size()); ++i)
        sqlite3_bind_text(stmt, i + 1, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
    long rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            sqlite3_column_text(stmt, c);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The whole tree: the types with matches and every one's numbers; the records found.
long ourRows(const QString &path, const Repository::Search &search)
{
    Database db = openAt(path);
    long rows = 0;
    for (const Repository::TypeRecords &type : Repository::readTree(db, search))
        rows += type.records.size();
    return rows;
}

// The window's search: the types with matches, each type's numbers read only when it is
// opened; the records found.
long typesFound(const QString &path, const Repository::Search &search)
{
    Database db = openAt(path);
    long rows = 0;
    for (const Repository::TypeEntry &type : Repository::readTypes(db, search).types)
        rows += long(type.matches.size());
    return rows;
}

void line(const char *what, double ours, double reference, const char *referenceName)
{
    std::printf("  %-46s %9.1f ms   %s %8.1f ms   ratio %5.2f\n", what, ours, referenceName, reference,
                reference > 0 ? ours / reference : 0.0);
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

void documentSearch(const QTemporaryDir &dir)
{
    constexpr int Records = 100000;
    const QString plain = dir.filePath(QStringLiteral("plain.mdb"));
    const QString path = dir.filePath(QStringLiteral("documents.mdb"));
    Bench::makeRegister(plain, Records, 200);
    Bench::makeRegister(path, Records, 200);
    {
        Database db = openAt(path);
        Transaction transaction(db);
        QRandomGenerator random(7);
        const DocumentStore::Owner owner = DocumentStore::localOwner();
        Statement queue = db.prepare(
            QStringLiteral(
                R"(INSERT INTO "DocumentQueue" ("Record", "File", "QueuedBy", "QueuedOn", "Status") SELECT "档案号", "文件名", ?, ?, 'read' FROM "Detail")"),
            {owner.user, owner.computer});
        queue.exec();
        for (int i = 0; i < Records; ++i) {
            // About 2 KB of UTF-8: 680 Han characters with their commas.
            db.prepare(
                  QStringLiteral(R"(INSERT INTO "DocumentText" ("Record", "Page", "Text") VALUES (?, 1, ?))"))
                .bind(1, QStringLiteral("AR-%1").arg(i, 7, 10, QLatin1Char('0')))
                .bind(2, chineseText(random, 630))
                .exec();
        }
        // The index as the reader's stores would have kept it.
        const double made = medianMs(1, [&] { DocumentIndex::rebuild(db); });
        std::printf("  %-46s %9.1f ms\n", "index made anew", made);
        transaction.commit();
    }
    std::printf("%d records, each with a document of about 2 KB of text\n", Records);
    std::printf("  %-46s %9.0f bytes\n", "register size per document (text and index)",
                double(fileSize(path) - fileSize(plain)) / Records);

    const QString text = QStringLiteral("档案馆");
    const QStringList four = Repository::searchableFields();
    const Repository::Search withDocuments{text, four + QStringList{Repository::DocumentsField}};
    const QString rawSql = QStringLiteral(
        R"(SELECT "Name", "档案号" FROM "Detail" WHERE instr("档案号", ?1) OR instr("文件名", ?1) OR instr("文件说明", ?1) OR instr("参考说明", ?1) OR EXISTS (SELECT 1 FROM "DocumentText" t WHERE t."Record" = "Detail"."档案号" AND instr(t."Text", ?1)))");
    const long found = ourRows(path, withDocuments);
    const double ours = medianMs(5, [&] { ourRows(path, withDocuments); });
    const double raw = medianMs(5, [&] { rawRows(path, rawSql, {text.toUtf8()}); });
    line("search, four fields and documents (3 chars)", ours, raw, "instr()");
    std::printf("  records found: %ld\n", found);
    const Repository::Search fields{text, four};
    const double oursFields = medianMs(5, [&] { ourRows(path, fields); });
    std::printf("  %-46s %9.1f ms\n", "search, four fields only", oursFields);
    const Repository::Search byPinyin{QStringLiteral("dag"), four + QStringList{Repository::DocumentsField}};
    const double pinyinDocuments = medianMs(3, [&] { ourRows(path, byPinyin); });
    std::printf("  %-46s %9.1f ms   (%ld found)\n", "pinyin \"dag\", four fields and documents",
                pinyinDocuments, ourRows(path, byPinyin));
}

void pinyinSearch(const QTemporaryDir &dir)
{
    constexpr int Records = 1000000;
    const QString path = dir.filePath(QStringLiteral("million.mdb"));
    Bench::makeRegister(path, 0, 2000);
    {
        Database db = openAt(path);
        Transaction transaction(db);
        QRandomGenerator random(11);
        for (int i = 0; i < Records; ++i) {
            db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"))
                .bind(1, QStringLiteral("AR-%1").arg(i, 7, 10, QLatin1Char('0')))
                .bind(2, QStringLiteral("文件%1.pdf").arg(i))
                .bind(3, chineseText(random, 12 + random.bounded(12)))
                .bind(4, chineseText(random, 4 + random.bounded(6)))
                .bind(5, QStringLiteral("类别%1").arg(i % 2000, 4, 10, QLatin1Char('0')))
                .exec();
        }
        // The indexes as the saves would have kept them.
        const double made = medianMs(1, [&] { TextIndex::rebuild(db); });
        std::printf("  %-46s %9.1f ms\n", "indexes made anew", made);
        transaction.commit();
    }
    std::printf("%d records in 2000 types, Chinese descriptions and notes\n", Records);
    const QString rawSql =
        QStringLiteral(R"(SELECT "Name", "档案号", "文件名", "文件说明", "参考说明" FROM "Detail")");
    const double raw = medianMs(3, [&] { rawRows(path, rawSql, {}); });
    for (const QString &query :
         {QStringLiteral("dag"), QStringLiteral("danganguan"), QStringLiteral("yinhang")}) {
        const Repository::Search search{query, Repository::searchableFields()};
        const long found = ourRows(path, search);
        const double ours = medianMs(3, [&] { ourRows(path, search); });
        const QByteArray what =
            (QStringLiteral("pinyin \"") + query + QStringLiteral("\", four fields")).toUtf8();
        line(what.constData(), ours, raw, "rows read");
        std::printf("  records found: %ld\n", found);
        const double window = medianMs(3, [&] { typesFound(path, search); });
        line("  types with matches (the window's search)", window, raw, "rows read");
        std::printf("  records found: %ld\n", typesFound(path, search));
    }
}

// An A4 page at 300 dpi: 40 lines of Chinese and English in the Noto CJK face, 10.5 pt.
QImage a4Page(QStringList *truth, bool englishOnly = false)
{
    QImage image(2480, 3508, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList sentences = {
        QStringLiteral("本公司档案馆收到市政府来函，要求整理近三年的合同文本。"),
        QStringLiteral("The archive keeps every contract signed since the year 2000."),
        QStringLiteral("银行账目与付款记录应当按月归档，并由负责人签字确认。"),
        QStringLiteral("Scanned pages are read by the program and found by their words."),
    };
    int y = 200;
    for (int i = 0; i < 40; ++i) {
        const QString sentence =
            englishOnly ? sentences.at(1 + 2 * (i % 2)) : sentences.at(i % sentences.size());
        painter.drawText(200, y, sentence);
        *truth << sentence;
        y += 78;
    }
    return image;
}

void recognition()
{
    QStringList truthLines;
    const QImage clean = a4Page(&truthLines);
    const QImage tilted = DocumentFixtures::tilted(clean, 1.5, 20000);
    const QString truth = truthLines.join(QString());
    Readers::Recogniser recogniser;
    if (!recogniser.ready()) {
        std::printf("  the recognition models are missing; no figures\n");
        return;
    }
    QString cleanText, tiltedText;
    const double ours = medianMs(3, [&] { cleanText = recogniser.recognise(clean); });
    const double tiltedMs = medianMs(1, [&] { tiltedText = recogniser.recognise(tilted); });

    // Tesseract alone, with the same model, on the same grey page as it comes.
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "chi_sim", tesseract::OEM_LSTM_ONLY);
    const QImage grey = clean.convertToFormat(QImage::Format_Grayscale8);
    QString rawText;
    const double raw = medianMs(3, [&] {
        api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        api.SetSourceResolution(300);
        char *out = api.GetUTF8Text();
        rawText = QString::fromUtf8(out);
        delete[] out;
    });
    const QImage tiltedGrey = tilted.convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(tiltedGrey.constBits(), tiltedGrey.width(), tiltedGrey.height(), 1,
                 int(tiltedGrey.bytesPerLine()));
    char *rawTiltedOut = api.GetUTF8Text();
    const QString rawTilted = QString::fromUtf8(rawTiltedOut);
    delete[] rawTiltedOut;
    // The engine's automatic page layout, which ours uses for pages in columns or with tables:
    // what of our time is the layout's, not our own steps'.
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const double rawAuto = medianMs(3, [&] {
        api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        api.SetSourceResolution(300);
        delete[] api.GetUTF8Text();
    });
    api.End();

    if (qEnvironmentVariableIsSet("DOSSIVA_BENCH_DUMP"))
        std::printf("---- clean\n%s\n---- raw\n%s\n---- tilted\n%s\n", qPrintable(cleanText),
                    qPrintable(rawText), qPrintable(tiltedText));
    std::printf("one A4 page at 300 dpi (2480 x 3508), 40 lines, one core\n");
    line("recognised, clean (straightened, tidied)", ours, raw, "Tesseract");
    line("the same beside its automatic page layout", ours, rawAuto, "Tesseract");
    std::printf("  %-46s %9.1f ms\n", "recognised, tilted 1.5 degrees with specks", tiltedMs);
    std::printf("  %-46s %8.2f %%   Tesseract alone %6.2f %%\n", "character error rate, clean",
                DocumentFixtures::characterErrorRate(truth, cleanText) * 100,
                DocumentFixtures::characterErrorRate(truth, rawText) * 100);
    std::printf("  %-46s %8.2f %%   Tesseract alone %6.2f %%\n", "character error rate, tilted 1.5 degrees",
                DocumentFixtures::characterErrorRate(truth, tiltedText) * 100,
                DocumentFixtures::characterErrorRate(truth, rawTilted) * 100);
    QStringList englishLines;
    const QImage english = a4Page(&englishLines, true);
    QString englishText;
    medianMs(1, [&] { englishText = recogniser.recognise(english); });
    std::printf("  %-46s %8.2f %%\n", "character error rate, English only, clean",
                DocumentFixtures::characterErrorRate(englishLines.join(QString()), englishText) * 100);
}

} // namespace

int main(int argc, char **argv)
{
    // One core for the recognition, as the reading helper has it; the engine's thread pool
    // reads the limit when it is loaded, before main.
    if (qgetenv("OMP_THREAD_LIMIT") != "1") {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QStringList parts = application.arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("recognition"), QStringLiteral("search"), QStringLiteral("pinyin")};
    QTemporaryDir dir;
    if (parts.contains(QStringLiteral("recognition"))) {
        recognition();
        if (qEnvironmentVariableIsSet("DOSSIVA_BENCH_DUMP"))
            return 0;
        std::printf("\n");
    }
    if (parts.contains(QStringLiteral("search"))) {
        documentSearch(dir);
        std::printf("\n");
    }
    if (parts.contains(QStringLiteral("pinyin")))
        pinyinSearch(dir);
    return 0;
}
