#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// What the reading helper does with one file: the text of each page, from a text layer or
// recognised on the page's picture. Kept out of the program: Tesseract, Leptonica and
// Poppler only ever see outside files in the helper process.
namespace Readers {

// The most pages read of one file: the program takes no more from the helper either.
constexpr int MaxPages = 2000;

struct Page {
    int number = 0;
    QString text;
};

using PageSink = std::function<void(const Page &)>;

// Every page of the file goes to `sink` as it is read; the result is empty when all went
// well, else the reason the file could not be read (for the user, in Chinese).
QString read(const QString &path, const PageSink &sink);

// Plain text in UTF-8 (with or without its mark) or else GB18030; pages split at form feeds.
// False for bytes that are neither (a binary file).
bool decodeText(const QByteArray &bytes, QString &text);

// Tesseract with the Simplified Chinese model (Latin letters and digits included), one
// page at a time.
class Recogniser {
public:
    Recogniser();
    ~Recogniser();
    Recogniser(const Recogniser &) = delete;
    Recogniser &operator=(const Recogniser &) = delete;

    // Loads the models at the first call; false when they cannot be loaded.
    bool ready();
    // Straightens the page (Leptonica's skew search) and recognises its text.
    QString recognise(const QImage &page);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

// Recognition output as stored: no blanks between two Han characters (the engine puts some
// there, and a search for a pair must find it), lines trimmed, blank lines dropped.
QString tidyRecognised(const QString &text);

} // namespace Readers
