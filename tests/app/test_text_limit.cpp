/*
 * Checks that TextLimit counts whole characters and not UTF-16 units, cuts a paste at the paste's
 * own end, and lets a text set on purpose exceed the limit. The helpers hide the difference
 * between a line edit and a multi-line box, so each rule can be run on both. They take a QWidget
 * and treat whatever is not a QPlainTextEdit as a QLineEdit, so no other widget may be passed.
 */
#include "TestSupport.h"

#include "app/TextLimit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// One character that takes two UTF-16 units, a surrogate pair. It tells a limit on characters from
// a limit on units, and shows a cut that falls inside a pair.
const QString Astral = QString::fromUtf8("𠀋");

QString text(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        return plain->toPlainText();
    return static_cast<QLineEdit *>(box)->text();
}

// Counted in UTF-16 units in both kinds of box, so one Astral moves the cursor by 2.
int cursor(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        return plain->textCursor().position();
    return static_cast<QLineEdit *>(box)->cursorPosition();
}

// Puts `before` in, the cursor at `at`, then pastes `pasted` there.
void pasteAt(QWidget *box, const QString &before, int at, const QString &pasted)
{
    // The starting text is set first and so meets the limit as well; the insertion at the cursor
    // then stands in for the paste.
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box)) {
        plain->setPlainText(before);
        QTextCursor c = plain->textCursor();
        c.setPosition(at);
        plain->setTextCursor(c);
        plain->insertPlainText(pasted);
        return;
    }
    auto *line = static_cast<QLineEdit *>(box);
    line->setText(before);
    line->setCursorPosition(at);
    line->insert(pasted);
}

std::unique_ptr<QWidget> limitedBox(bool multiLine, int limit)
{
    if (multiLine) {
        auto box = std::make_unique<QPlainTextEdit>();
        TextLimit::apply(box.get(), limit);
        return box;
    }
    auto box = std::make_unique<QLineEdit>();
    TextLimit::apply(box.get(), limit);
    return box;
}

void setWhole(QWidget *box, const QString &value)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        TextLimit::setWhole(plain, value);
    else
        TextLimit::setWhole(static_cast<QLineEdit *>(box), value);
}

} // namespace

class TextLimitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pasteKeepsWhatFits_data()
    {
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursorAfter");
        for (const bool multiLine : {false, true}) {
            const char *kind = multiLine ? "multi-line" : "line";
            // Four characters under a limit of 5 leave room for one: x goes in, y and z are
            // dropped, and the "cd" after the cursor stays.
            QTest::addRow("%s, in the middle", kind) << multiLine << "abcd" << 2 << "xyz" << "abxcd" << 3;
            // Two letters and three Astral make 5 characters, which just fit, though they take 2 +
            // 3 * 2 = 8 units; hence the cursor at 8.
            QTest::addRow("%s, pair not split", kind)
                << multiLine << "ab" << 2 << Astral + Astral + Astral << "ab" + Astral + Astral + Astral << 8;
            // Room for one more character: one whole Astral goes in and the cursor stands at 4 + 2
            // = 6.
            QTest::addRow("%s, pair at the cut", kind)
                << multiLine << "abcd" << 4 << Astral + Astral << "abcd" + Astral << 6;
            QTest::addRow("%s, full", kind) << multiLine << "abcde" << 0 << Astral << "abcde" << 0;
        }
    }
    // Limit 5: the pasted text is cut to what fits, at its own end, never between two units.
    void pasteKeepsWhatFits()
    {
        QFETCH(bool, multiLine);
        QFETCH(QString, before);
        QFETCH(int, at);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QFETCH(int, cursorAfter);
        const auto box = limitedBox(multiLine, 5);
        pasteAt(box.get(), before, at, pasted);
        QCOMPARE(text(box.get()), after);
        QCOMPARE(cursor(box.get()), cursorAfter);
    }

    void settingKeepsTheFirstCharacters()
    {
        QLineEdit line;
        TextLimit::apply(&line, 3);
        line.setText(QStringLiteral("ab"));
        // Four characters under a limit of 3: the second Astral goes, and the first stays whole.
        line.setText(QStringLiteral("ab") + Astral + Astral);
        QCOMPARE(line.text(), QStringLiteral("ab") + Astral);
    }

    void wholeTextStaysButDoesNotGrow_data()
    {
        QTest::addColumn<bool>("multiLine");
        QTest::newRow("line") << false;
        QTest::newRow("multi-line") << true;
    }
    void wholeTextStaysButDoesNotGrow()
    {
        QFETCH(bool, multiLine);
        const auto box = limitedBox(multiLine, 3);
        // Seven units and one Astral make 8 characters, well over the limit of 3.
        const QString chosen = QStringLiteral("/a/long") + Astral;
        setWhole(box.get(), chosen);
        QCOMPARE(text(box.get()), chosen);
        // pasteAt sets the same long text again before it inserts. That must not cut it, and the x
        // must find no room.
        pasteAt(box.get(), text(box.get()), 0, QStringLiteral("x"));
        QCOMPARE(text(box.get()), chosen);
    }
};

DOSSIVA_TEST(TextLimitTest)
#include "test_text_limit.moc"
