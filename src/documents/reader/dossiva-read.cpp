// The reading helper: the text of one file, in a process of its own, so that a picture or
// PDF that makes a library crash, hang or eat memory never takes the program (and a record
// being typed) with it.
//   dossiva-read FILE     "page N BYTES" followed by BYTES of UTF-8 text, a page at a time,
//                         then "done" or "failed REASON"; it ends as soon as its input ends
//                         (the program that started it holds the other end of that pipe)
#include "documents/reader/Readers.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dossiva-read FILE\n");
        return 2;
    }
#if defined(__SANITIZE_ADDRESS__)
#define DOSSIVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOSSIVA_ASAN 1
#endif
#endif
#ifndef DOSSIVA_ASAN // the sanitizer reserves far more address space than this
    // A file that makes a library ask for ever more memory ends this process, not the machine.
    const rlimit memory{rlim_t(4) << 30, rlim_t(4) << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    // The program that wants the text is gone (ended, crashed, killed) once its end of our
    // input closes: a file that keeps a library busy must not keep this process for nobody.
    std::thread([] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR))
                std::_Exit(3);
        }
    }).detach();
    QCoreApplication application(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString failure = Readers::read(path, [](const Readers::Page &page) {
        const QByteArray text = page.text.toUtf8();
        std::printf("page %d %lld\n", page.number, static_cast<long long>(text.size()));
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    });
    if (failure.isEmpty())
        std::printf("done\n");
    else
        std::printf("failed %s\n", failure.simplified().toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
