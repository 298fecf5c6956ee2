// Preloaded into every process of a sanitizer test run (CMakePresets.json): a library, once
// loaded, stays until the process exits. Mesa unloads its OpenGL driver when a window's display
// closes, and what the driver still holds through its own globals would then read as leaked;
// kept loaded, the leak checker sees it as reachable, and can name the library of every stack
// it prints.
extern "C" int dlclose(void*) { return 0; }
