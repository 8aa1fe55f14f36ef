/*
 * Gathers a sample fetcher, its remote archive reader, the contents and directory stores, a
 * virtual clock and a backend client into one object that a test builds from a backend address.
 * Helpers for reading files, computing CRC-32 and finding leftover hidden files sit beside it. A
 * test usually builds the rig, may sign in, loads the directory so the fetcher has packs to work
 * on, and then drives the fetcher. The archive reads the rig's clock and its `version` field, so a
 * test can move time or bump the sign-in version between steps.
 */
#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <zlib.h>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "core/Clock.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/fetch/HubPreviewCache.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "samples/fetch/HubSampleFetcher.h"

namespace hubtest {

// The sample fetcher with its own archive reader, stores and virtual clock,
// over a backend client pointed at one backend.
struct FetchRig
{
    // Members are built in declaration order, not in the order of this list. `archive` gets
    // `&clock`, so `clock` must stay declared before `archive`, and `fetcher` must stay after
    // `archive`.
    explicit FetchRig(const QUrl &base)
        : client(base)
        , archive(&client.network, &clock)
        , fetcher(&archive)
    {
        fetcher.setStores(&contents, &directory);
        fetcher.setClient(client.client.get());
        // The lambda reads `version` on every call, so a test that changes the field later is seen
        // by the archive from then on.
        archive.setAuthStateVersionProvider([this] { return version; });
    }

    void signIn(const QString &email)
    {
        await(client.auth->sendLoginCode(email));
        // The code must be sent before it is verified. Both calls block in `await` until the
        // backend answers.
        await(client.auth->verifyLoginCode(email, QString::fromLatin1(DevBackend::signInCode), std::nullopt, false));
    }

    // The directory as the backend serves it, applied to the rig's store under the source label
    // "live".
    void loadDirectory() { directory.apply(await(client.client->getPackDirectory()), QStringLiteral("live")); }

    ClientRig client;
    TestClock clock;
    quint64 version = 1;
    HubRemotePackArchive archive;
    HubPackContents contents;
    HubPackDirectory directory;
    HubSampleFetcher fetcher;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline quint32 crcOf(const QByteArray &data)
{
    // The inner `crc32(0, Z_NULL, 0)` yields zlib's starting value, so this is the plain CRC-32 of
    // `data`. The length is cast to `uInt` for zlib's call.
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// Hidden files left anywhere below a folder (temporary ".part" files).
inline QStringList hiddenFilesBelow(const QString &folder)
{
    QStringList found;
    // `QDir::Hidden` is needed, or dot-files would not be listed at all. The name test below keeps
    // only those whose name starts with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith('.'))
            found << path;
    }
    return found;
}

} // namespace hubtest
