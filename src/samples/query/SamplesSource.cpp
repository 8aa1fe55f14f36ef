#include "samples/query/SamplesSource.h"

QString rawValue(SamplesSource source)
{
    switch (source) {
    case SamplesSource::all: return QStringLiteral("all");
    case SamplesSource::previews: return QStringLiteral("previews");
    case SamplesSource::packFiles: return QStringLiteral("packFiles");
    case SamplesSource::onThisMac: return QStringLiteral("onThisMac");
    case SamplesSource::favourites: return QStringLiteral("favourites");
    }
    return {};
}

const QList<SamplesSource> &allSamplesSources()
{
    static const QList<SamplesSource> all{SamplesSource::all, SamplesSource::previews, SamplesSource::packFiles,
                                          SamplesSource::onThisMac, SamplesSource::favourites};
    return all;
}

std::optional<SamplesSource> samplesSourceFromRawValue(const QString &text)
{
    for (SamplesSource source : allSamplesSources())
        if (rawValue(source) == text)
            return source;
    return std::nullopt;
}
