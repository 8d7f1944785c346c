// A loadable library that is no plug-in module: it has no REALPluginMain.
#ifdef _WIN32
extern "C" __declspec(dllexport) int FixtureUnrelated() { return 1; }
#else
extern "C" __attribute__((visibility("default"))) int FixtureUnrelated() { return 1; }
#endif
