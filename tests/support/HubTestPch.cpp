// The precompiled headers the tests share are built with this file.
