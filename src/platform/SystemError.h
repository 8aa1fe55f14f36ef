#pragma once

#include <QString>

// The system's own words for an errno value, as strerror(3) gives them in
// the user's locale. Read `errno` right after the failing call and pass it
// here before anything else can change it.
QString systemText(int code);
