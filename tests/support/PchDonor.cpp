// Compiled only to produce the tests' precompiled headers.
