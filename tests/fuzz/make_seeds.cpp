// Writes the small seed archives the fuzzer starts from.

#include <QByteArray>
#include <QFile>
#include <QString>

#include "ZipWriter.h"

using namespace ziptest;

// Takes exactly one argument, the directory the seeds are written into; any other argument count
// returns 2 before anything is written.
int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    // Every seed goes through this; a failed open or a short write exits with 1, so a zero exit
    // means all five files were written in full.
    const auto save = [&target](const char *name, const QByteArray &bytes) {
        QFile f(target + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            exit(1);
    };

    save("stored-and-deflate.zip",
         build({folder("Pack/"), file("Pack/A.wav", "RIFF....WAVE", 0),
                file("Pack/B.wav", QByteArray(200, 'b'), 8)}));

    Item secret = file("Pack/Secret.wav", "s", 0);
    // Bit 0 of the zip general-purpose flags marks the entry as encrypted.
    secret.flags = 0x0001;
    Item latin = file("Pack/Caf\xe9.wav", "l", 0);
    // Bit 11 declares the name as UTF-8, although the byte 0xE9 in it is not valid UTF-8 on its
    // own.
    latin.flags = 0x0800;
    save("flags.zip", build({secret, latin, file("__MACOSX/Pack/._A.wav", "m", 0)}));

    Item big = file("Pack/Z.wav", QByteArray(300, 'z'), 8);
    // The zip64 entry and the zip64 end record together give the fuzzer a start on the zip64
    // locator path.
    big.zip64 = true;
    Options zip64;
    zip64.zip64End = true;
    save("zip64.zip", build({big}, zip64));

    Options comment;
    comment.comment = QByteArray(64, 'c');
    save("comment.zip", build({file("a.wav", "a", 0)}, comment));

    Item wrong = file("Pack/Wrong.wav", QByteArray(50, 'w'), 8);
    // A checksum that cannot match the 50 deflated bytes, next to an entry whose path climbs out
    // of its folder with "..".
    wrong.crc = 1;
    save("bad-crc.zip", build({wrong, file("../evil.wav", "e", 0)}));
    return 0;
}
