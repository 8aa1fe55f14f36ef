#pragma once

#include <QString>

// How far a sample-library store has got with one thing it holds: loading
// (also what anything without a record reads as), loaded, or unavailable with
// the reason a person can read. Two unavailable states are equal when their
// reasons are; a failure never drops data already held.
//
// Two stores add a state of their own: the pack contents read `absent` when a
// pack has no downloaded zip (their reading of a pack without a record), and
// the download ledger reads `noAccount` after sign-out.
struct HubLoadState
{
    enum class Kind { loading, loaded, unavailable, absent, noAccount };
    Kind kind = Kind::loading;
    QString reason; // for unavailable

    static HubLoadState loading() { return {}; }
    static HubLoadState loaded() { return {Kind::loaded, {}}; }
    static HubLoadState unavailable(const QString &reason) { return {Kind::unavailable, reason}; }
    static HubLoadState absent() { return {Kind::absent, {}}; }
    static HubLoadState noAccount() { return {Kind::noAccount, {}}; }
    friend bool operator==(const HubLoadState &, const HubLoadState &) = default;
};
