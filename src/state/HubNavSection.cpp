/*
 * Turns each of the six top-level sections into its display word, the sidebar sections it groups
 * and its x-position on the strip, and turns a word or a sidebar section back into a top-level
 * section. visibleCases fixes the order. fromRawValue and containing both scan that order, so the
 * first match wins. Input that matches nothing falls back: nullopt for a word, library for a
 * sidebar section.
 */
#include "state/HubNavSection.h"

namespace hubnav {

QString word(HubNavSection section)
{
    switch (section) {
    case HubNavSection::library: return QStringLiteral("LIBRARY");
    case HubNavSection::store: return QStringLiteral("STORE");
    case HubNavSection::samples: return QStringLiteral("SAMPLES");
    case HubNavSection::orsel: return QStringLiteral("ORSEL");
    case HubNavSection::manage: return QStringLiteral("MANAGE");
    case HubNavSection::system: return QStringLiteral("SYSTEM");
    }
    // Reached only for a value outside the enumerators, which gets an empty word.
    return {};
}

// The match is exact and case-sensitive, so "LIBRARY" gives library and "library" gives nullopt.
std::optional<HubNavSection> fromRawValue(const QString &text)
{
    for (HubNavSection s : visibleCases())
        if (word(s) == text)
            return s;
    return std::nullopt;
}

QList<Sidebar> sections(HubNavSection section)
{
    switch (section) {
    case HubNavSection::library: return {Sidebar::myProducts};
    case HubNavSection::store: return {Sidebar::allProducts};
    case HubNavSection::samples: return {Sidebar::samples};
    case HubNavSection::orsel: return {Sidebar::orsel};
    // MANAGE and SYSTEM each group two sidebar sections, so containing(updates) and
    // containing(downloads) both give manage.
    case HubNavSection::manage: return {Sidebar::downloads, Sidebar::updates};
    case HubNavSection::system: return {Sidebar::settings, Sidebar::support};
    }
    return {};
}

// Fixed design positions, not derived from the words' widths; a value outside the enumerators
// falls back to the library slot.
double slotX(HubNavSection section)
{
    switch (section) {
    case HubNavSection::library: return 600;
    case HubNavSection::store: return 704;
    case HubNavSection::samples: return 788;
    case HubNavSection::orsel: return 888;
    case HubNavSection::manage: return 972;
    case HubNavSection::system: return 1064;
    }
    return 600;
}

const QList<HubNavSection> &visibleCases()
{
    static const QList<HubNavSection> all{HubNavSection::library, HubNavSection::store,  HubNavSection::samples,
                                          HubNavSection::orsel,   HubNavSection::manage, HubNavSection::system};
    return all;
}

// A sidebar section no case lists, which cannot happen for the eight shown in chipTitle, would
// land on library.
HubNavSection containing(Sidebar section)
{
    for (HubNavSection s : visibleCases())
        if (sections(s).contains(section))
            return s;
    return HubNavSection::library;
}

// Titled per sidebar section rather than per top-level section, so MANAGE shows DOWNLOADS or
// UPDATES.
QString chipTitle(Sidebar section)
{
    switch (section) {
    case Sidebar::myProducts: return QStringLiteral("LIBRARY");
    case Sidebar::allProducts: return QStringLiteral("STORE");
    case Sidebar::downloads: return QStringLiteral("DOWNLOADS");
    case Sidebar::updates: return QStringLiteral("UPDATES");
    case Sidebar::settings: return QStringLiteral("SETTINGS");
    case Sidebar::support: return QStringLiteral("SUPPORT");
    case Sidebar::samples: return QStringLiteral("SAMPLES");
    case Sidebar::orsel: return QStringLiteral("ORSEL");
    }
    return {};
}

} // namespace hubnav
