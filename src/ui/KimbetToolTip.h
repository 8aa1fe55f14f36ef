#pragma once

// The look of every tooltip of the application. Qt shows all of them in one
// label of its own, drawn by the desktop's style in its colours (a pale
// yellow panel, the system font); the kit gives that label its dark panel,
// light words and mono face instead.
class KimbetToolTip final
{
public:
    KimbetToolTip() = delete;

    // Sets the look for the whole process; the windows call it when they
    // are made (it does the work once).
    static void install();
};
