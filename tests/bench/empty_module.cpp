// The reference DLL for the load benchmark: the same export, no work.
extern "C" __declspec(dllexport) void REALPluginMain(void*) {}
