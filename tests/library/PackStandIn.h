#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "state/HubPackActions.h"

namespace hubtest {

// Pack actions for the library tests: records each call ("download quon",
// "reveal quon") and keeps a set of packs on disk. A download puts its pack on
// disk at once, so the next rebuild shows the downloaded pack's actions.
struct PackStandIn : HubPackActions
{
    QSet<QString> onDisk;
    QStringList calls;

    std::optional<QUrl> completedSamplePackDownloadURL(const Product &p) const override
    {
        if (onDisk.contains(p.id))
            return QUrl::fromLocalFile(QStringLiteral("/tmp/") + p.id + QStringLiteral(".zip"));
        return std::nullopt;
    }
    void downloadSamplePack(const Product &p) override
    {
        calls << QStringLiteral("download ") + p.id;
        onDisk.insert(p.id);
    }
    void revealSamplePackDownload(const Product &p) override { calls << QStringLiteral("reveal ") + p.id; }
};

} // namespace hubtest
