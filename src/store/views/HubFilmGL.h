#pragma once

// The web engine that shows films needs one OpenGL context shared by all
// of its contexts. Asking Qt for it at start (Qt::AA_ShareOpenGLContexts,
// or the web engine's own start-up step) makes that context at once, which
// loads the system's GL stack — with a software renderer, tens of megabytes
// — in every session, films or not. Instead a context is registered as the
// shared one before the application object exists, but made only when the
// first film is about to be shown.
namespace HubFilmGL {

// Before the application object is made; once.
void reserve();
// Before the first web engine profile or view is made; any number of times.
void ensure();

} // namespace HubFilmGL
