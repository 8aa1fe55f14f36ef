#pragma once

#include <QUrl>

// The legal addresses a backend may give are opened only when safe: https,
// or http to a loopback host, never with a user part.
bool isSafeLegalAddress(const QUrl &url);
